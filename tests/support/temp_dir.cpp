/*
 * Implements the test helpers for temporary folders, whole-file reads and writes, and scoped
 * changes to environment variables and the working directory; each scoped object records the old
 * value in its constructor and puts it back in its destructor.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/env.h"

namespace hv::test {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  std::random_device rd;
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  // The random number, clock stamp and process-wide counter keep names apart across runs and
  // between TempDirs made in quick succession.
  path_ = fs::temp_directory_path() /
          ("hv-test-" + std::to_string(rd()) + "-" + std::to_string(stamp % 1000000) + "-" + std::to_string(counter++));
  fs::create_directories(path_);
  // canonical makes path_ absolute with links resolved.
  path_ = fs::canonical(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Owner permissions are added back first so a folder a test made read-only can still be removed;
  // the error code forms keep the destructor from throwing.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& relative, const std::string& content) const {
  fs::path p = path_ / u8path(relative);
  fs::create_directories(p.parent_path());
  writeFile(p, content);
  return p;
}

std::string TempDir::read(const std::string& relative) const { return readFile(path_ / u8path(relative)); }

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  // A missing file leaves the stream unopened and the result empty.
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), old_(platform::getEnv(name_)) {
  platform::setEnv(name_, value);
}

ScopedEnv::~ScopedEnv() { platform::setEnv(name_, old_); }

ScopedCwd::ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }

ScopedCwd::~ScopedCwd() {
  std::error_code ec;
  fs::current_path(old_, ec);
}

// tmp_ is declared first, so the folder exists before the variables pointing into it are set;
// HALVERGAN_SERVER is removed for the test.
AppDirSandbox::AppDirSandbox()
    : appdata_("APPDATA", pathText(tmp_.path())),
      server_("HALVERGAN_SERVER", std::nullopt),
      dataHome_("XDG_DATA_HOME", pathText(tmp_.path() / "data")) {}

}  // namespace hv::test
