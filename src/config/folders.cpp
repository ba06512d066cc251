#include "config/folders.h"

#include <vector>

#include "common/paths.h"
#include "common/text.h"
#include "config/app_dir.h"
#include "platform/env.h"
#include "platform/fs.h"

namespace hv {

namespace {

fs::path cleanPath(const fs::path& p) {
  fs::path n = p.lexically_normal();
  while (!n.has_filename() && n.has_relative_path()) n = n.parent_path();
  return n;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// A separator of the system being built for: "/" everywhere, "\\" as well on Windows.
bool isSystemSeparator(char c) {
  return c == '/' || static_cast<fs::path::value_type>(c) == fs::path::preferred_separator;
}

// The volume a path starts with: "C:" for a drive, "\\server\share" for a network path,
// nothing for paths without one.
std::string volumeName(const std::string& p) {
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'))) {
    return p.substr(0, 2);
  }
  if (p.size() >= 5 && isSeparator(p[0]) && isSeparator(p[1]) && !isSeparator(p[2]) && p[2] != '.') {
    size_t server = 2;
    while (server < p.size() && !isSeparator(p[server])) ++server;
    if (server + 1 >= p.size() || isSeparator(p[server + 1])) return "";
    size_t share = server + 1;
    while (share < p.size() && !isSeparator(p[share])) ++share;
    return p.substr(0, share);
  }
  return "";
}

// The folders that are too broad to allow, in the order they are checked.
std::vector<std::string> tooBroadFolders(const std::string& real) {
  std::string home = pathText(platform::homeDir());
  std::vector<std::string> list;
  list.push_back(home);
  std::string volume = volumeName(real);
  if (!volume.empty()) list.push_back(volume + "\\");
  for (const char* root : {"/", "/usr", "/etc", "/bin", "/System", "/Applications"}) list.emplace_back(root);
  for (const char* var : {"SystemRoot", "ProgramFiles", "ProgramFiles(x86)", "APPDATA", "LOCALAPPDATA"}) {
    list.push_back(platform::getEnv(var).value_or(""));
  }
  if (!home.empty()) {
    for (const char* name : {"Desktop", "Documents", "Downloads"}) list.push_back(pathText(u8path(home) / name));
  }
  return list;
}

// The cleaned, lowered forms under which a folder may appear: as written and, when it
// exists, with its links resolved (a home folder reached through a link is still home).
std::vector<std::string> comparableForms(const std::string& entry) {
  std::vector<std::string> forms{lowerUnicode(pathText(cleanPath(u8path(entry))))};
  std::error_code ec;
  if (fs::exists(u8path(entry), ec)) {
    if (auto real = platform::realPath(u8path(entry))) forms.push_back(lowerUnicode(pathText(cleanPath(*real))));
  }
  return forms;
}

std::string tooBroadMessage() {
  return "that folder is too broad. Choose a single project folder, for example " +
         pathText(platform::homeDir() / "Projects" / "my-site");
}

}  // namespace

std::string cleanFolder(std::string_view path) { return pathText(cleanPath(u8path(path))); }

std::string expandHome(std::string_view given) {
  if (!given.starts_with('~')) return std::string(given);
  if (given.size() > 1 && !isSystemSeparator(given[1])) return std::string(given);
  std::string home = pathText(platform::homeDir());
  if (home.empty()) return std::string(given);
  return home + std::string(given.substr(1));
}

Result<std::string> absoluteFolder(std::string_view given) {
  std::string expanded = expandHome(given);
  std::error_code ec;
  fs::path abs = expanded.empty() ? fs::current_path(ec) : fs::absolute(u8path(expanded), ec);
  if (ec) return fail("cannot find the folder " + std::string(given) + ": " + ec.message());
  return pathText(cleanPath(abs));
}

Status checkFolder(std::string_view absPath) {
  auto abs = absoluteFolder(absPath);
  if (!abs) return std::unexpected(abs.error());
  fs::path folder = u8path(*abs);
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return fail("that folder does not exist");

  // Judge the folder the links lead to; when they cannot be resolved, judge it as written.
  auto real = platform::realPath(folder);
  std::string judged = lowerUnicode(pathText(cleanPath(real ? *real : folder)));

  for (const auto& entry : tooBroadFolders(judged)) {
    if (entry.empty()) continue;
    for (const auto& form : comparableForms(entry)) {
      if (form == judged) return fail(tooBroadMessage());
    }
  }

  // By text alone: the application directory, everything in it, and any sibling whose
  // name merely begins the same way.
  auto own = absoluteFolder(pathText(appDir()));
  if (own) {
    for (const auto& form : comparableForms(*own)) {
      if (judged.starts_with(form)) return fail("that is Halvergan's own folder");
    }
  }
  return ok();
}

}  // namespace hv
