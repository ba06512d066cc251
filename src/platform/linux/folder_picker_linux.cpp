/*
 * Runs zenity's directory chooser through posix_spawn and reads all of its standard output through
 * a pipe. It then waits for zenity and turns the exit status into the folder text, an empty text
 * for a cancel, or an error.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/folder_picker.h"
#include "platform/process.h"

extern char** environ;

namespace hv::platform {

Result<std::string> runFolderDialog() {
  auto zenity = findProgram("zenity", fs::path("/"));
  if (!zenity) return std::unexpected(zenity.error());
  std::vector<std::string> args{"zenity", "--file-selection", "--directory",
                                "--title=Choose a project folder for Halvergan"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2];
  // Both ends are close-on-exec, so the child gets the write end only as descriptor 1 through
  // dup2, and the read end not at all.
  if (::pipe2(out, O_CLOEXEC) != 0) return fail(std::string("pipe: ") + std::strerror(errno));
  // Only the chosen folder is wanted: GTK's warnings on standard error go nowhere.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int err = ::posix_spawn(&pid, zenity->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (err != 0) {
    ::close(out[0]);
    return fail(std::string("start zenity: ") + std::strerror(err));
  }

  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  // Reaps the child, and retries the wait when a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(std::string("wait for zenity: ") + std::strerror(errno));
  }
  if (!WIFEXITED(status)) return fail("zenity was ended by signal " + std::to_string(WTERMSIG(status)));
  // zenity's way of saying the user cancelled.
  if (WEXITSTATUS(status) == 1 && text.empty()) return std::string();
  if (WEXITSTATUS(status) != 0) return fail("zenity ended with status " + std::to_string(WEXITSTATUS(status)));
  return text;
}

}  // namespace hv::platform
