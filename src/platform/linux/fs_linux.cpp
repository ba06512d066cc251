#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace hv::platform {

namespace {

std::unexpected<Error> errnoError(const std::string& what, const fs::path& p) {
  return fail(what + " " + pathText(p) + ": " + std::strerror(errno));
}

class PosixAppendFile : public AppendFile {
 public:
  explicit PosixAppendFile(int fd) : fd_(fd) {}
  ~PosixAppendFile() override { ::close(fd_); }
  int64_t size() override {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? st.st_size : 0;
  }
  void truncate() override { (void)::ftruncate(fd_, 0); }
  void write(std::string_view data) override {
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      data.remove_prefix(static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
};

}  // namespace

Status makeDirsPrivate(const fs::path& dir) {
  if (dir.empty()) return ok();
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return ok();
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto s = makeDirsPrivate(dir.parent_path()); !s) return s;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errnoError("mkdir", dir);
  if (!fs::is_directory(dir, ec)) return fail("mkdir " + pathText(dir) + ": not a directory");
  return ok();
}

Status writeFilePrivate(const fs::path& file, std::string_view data) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errnoError("open", file);
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      auto err = errnoError("write", file);
      ::close(fd);
      return err;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return errnoError("close", file);
  return ok();
}

Status replaceFile(const fs::path& from, const fs::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return errnoError("rename", from);
  return ok();
}

Result<fs::path> realPath(const fs::path& p) {
  std::error_code ec;
  fs::path real = fs::canonical(p, ec);
  if (ec) return fail("resolve " + pathText(p) + ": " + ec.message());
  return real;
}

Result<std::unique_ptr<AppendFile>> AppendFile::open(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return errnoError("open", file);
  return std::unique_ptr<AppendFile>(new PosixAppendFile(fd));
}

}  // namespace hv::platform
