/*
 * Starts programs found on PATH with standard input and output on /dev/null. launchDetached
 * double-forks so the program outlives this process and is never reaped here; runHidden spawns,
 * waits and returns the exit code; openInBrowser hands an address to xdg-open detached. Both first
 * resolve the path, and argv[0] is the name as given.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/launch.h"
#include "platform/process.h"

extern char** environ;

namespace hv::platform {

namespace {

// Looked up the way commands are (process.h): PATH folders, executable files only.
Result<std::string> programPath(const std::string& program) {
  std::error_code ec;
  // A failed current_path lookup is ignored and leaves an empty folder.
  auto found = findProgram(program, fs::current_path(ec));
  if (!found) return std::unexpected(found.error());
  return found->string();
}

struct Argv {
  std::vector<std::string> items;
  std::vector<char*> pointers;
  // pointers are taken only once items is complete, since growing items afterwards could move the
  // strings they point into.
  Argv(const std::string& program, const std::vector<std::string>& args) {
    items.push_back(program);
    items.insert(items.end(), args.begin(), args.end());
    for (auto& s : items) pointers.push_back(s.data());
    pointers.push_back(nullptr);
  }
};

std::string errnoText(const std::string& what, int err) { return what + ": " + std::strerror(err); }

}  // namespace

Status launchDetached(const std::string& program, const std::vector<std::string>& args) {
  auto path = programPath(program);
  if (!path) return std::unexpected(path.error());
  Argv argv(program, args);
  // Opened before fork, so the grandchild only needs dup2; close-on-exec keeps the extra copy out
  // of the program.
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) return fail(errnoText("open /dev/null", errno));

  // Two forks: the middle process ends at once and is reaped here, so the program is
  // adopted by init and never becomes our zombie. Between fork and exec only
  // async-signal-safe calls are made.
  pid_t middle = ::fork();
  if (middle < 0) {
    int err = errno;
    ::close(devnull);
    return fail(errnoText("start " + program, err));
  }
  if (middle == 0) {
    ::setsid();
    pid_t child = ::fork();
    // The middle process exits 0 once the grandchild exists and 1 when the second fork failed; the
    // parent reads that code below.
    if (child != 0) ::_exit(child < 0 ? 1 : 0);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    // Closes every inherited descriptor from 3 up; where close_range fails, descriptors 3 to 1023
    // are closed one by one.
    if (::close_range(3, ~0U, 0) != 0) {
      for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    }
    ::execve(path->c_str(), argv.pointers.data(), environ);
    ::_exit(127);
  }
  ::close(devnull);
  int status = 0;
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  // Any nonzero or abnormal end of the middle process means the second fork failed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail("start " + program + ": fork failed");
  return ok();
}

Result<int> runHidden(const std::string& program, const std::vector<std::string>& args) {
  auto path = programPath(program);
  if (!path) return std::unexpected(path.error());
  Argv argv(program, args);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Descriptors from 3 up are closed in the child; the _np call is a glibc extension.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, path->c_str(), &actions, nullptr, argv.pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself rather than setting errno.
  if (err != 0) return fail(errnoText("start " + program, err));

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(errnoText("wait for " + program, errno));
  }
  if (WIFSIGNALED(status)) return fail(program + " was ended by signal " + std::to_string(WTERMSIG(status)));
  return WEXITSTATUS(status);
}

}  // namespace hv::platform

namespace hv::platform {

Status openInBrowser(const std::string& address) { return launchDetached("xdg-open", {address}); }

}  // namespace hv::platform
