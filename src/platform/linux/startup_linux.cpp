#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "platform/env.h"
#include "platform/fs.h"
#include "platform/startup.h"

namespace hv::platform {

namespace {

Result<fs::path> autostartDir() {
  auto xdg = getEnv("XDG_CONFIG_HOME");
  if (xdg && !xdg->empty()) return u8path(*xdg) / "autostart";
  auto home = getEnv("HOME");
  if (home && !home->empty()) return u8path(*home) / ".config" / "autostart";
  return fail("cannot find the autostart folder: neither XDG_CONFIG_HOME nor HOME is set");
}

// The program as one quoted argument of an Exec line. Inside quotes the desktop-entry
// format wants " ` $ \ escaped with a backslash, and the file's own string escaping then
// doubles every backslash; % starts a field code unless doubled.
Result<std::string> execArgument(const std::string& program) {
  std::string q = "\"";
  for (char c : program) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return fail("the program's path cannot be written in an autostart entry: " + program);
    if (c == '"' || c == '`' || c == '$') {
      q += "\\\\";
      q += c;
    } else if (c == '\\') {
      q += "\\\\\\\\";
    } else if (c == '%') {
      q += "%%";
    } else {
      q += c;
    }
  }
  q += '"';
  return q;
}

}  // namespace

Status setSignInEntry(bool on, const fs::path& program, std::string_view argument) {
  auto dir = autostartDir();
  if (!dir) return std::unexpected(dir.error());
  fs::path entry = *dir / "halvergan.desktop";
  if (!on) {
    if (::unlink(entry.c_str()) == 0) return ok();
    if (errno == ENOENT) return fail("start with the computer is not on: " + pathText(entry) + " does not exist");
    return fail("remove " + pathText(entry) + ": " + std::strerror(errno));
  }
  auto exec = execArgument(pathText(program));
  if (!exec) return std::unexpected(exec.error());
  std::string text =
      "[Desktop Entry]\nType=Application\nName=Halvergan\nExec=" + *exec + " " + std::string(argument) + "\n";
  if (auto s = makeDirsPrivate(*dir); !s) return s;
  fs::path tmp = *dir / "halvergan.desktop.tmp";
  if (auto s = writeFilePrivate(tmp, text); !s) return s;
  return replaceFile(tmp, entry);
}

}  // namespace hv::platform
