#pragma once
#include <optional>
#include <string>

#include "common/paths.h"

namespace hv::test {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / u8path(name); }
  // Writes a file (making its parents) and returns its path.
  fs::path write(const std::string& relative, const std::string& content) const;
  std::string read(const std::string& relative) const;

 private:
  fs::path path_;
};

std::string readFile(const fs::path& file);
void writeFile(const fs::path& file, const std::string& content);

// Sets or removes an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Changes the working directory for the lifetime of the object.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& dir);
  ~ScopedCwd();
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  fs::path old_;
};

// Points the application directory at a fresh temporary folder for one test:
// APPDATA=<tmp>, so the directory is <tmp>/Halvergan; on Linux the token key goes to
// XDG_DATA_HOME=<tmp>/data, never into the real home directory.
class AppDirSandbox {
 public:
  AppDirSandbox();
  fs::path dir() const { return tmp_.path() / "Halvergan"; }
  const TempDir& tmp() const { return tmp_; }

 private:
  TempDir tmp_;
  ScopedEnv appdata_;
  ScopedEnv server_;
  ScopedEnv dataHome_;
};

}  // namespace hv::test
