#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/env.h"
#include "platform/linux/landlock_linux.h"
#include "platform/process.h"

namespace hv::platform {

namespace {

bool executableFile(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

// The environment with each name once, at the place of its first entry, with its last
// value. Entries without a name before their first "=" are passed on unchanged.
std::vector<std::string> lastEntryWins(const std::vector<std::string>& env) {
  std::vector<std::string> out;
  std::unordered_map<std::string, size_t> at;
  for (const auto& e : env) {
    if (e.empty() || e.front() == '=') {
      out.push_back(e);
      continue;
    }
    auto [it, fresh] = at.emplace(e.substr(0, e.find('=')), out.size());
    if (fresh) {
      out.push_back(e);
    } else {
      out[it->second] = e;
    }
  }
  return out;
}

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

std::unexpected<Error> errnoFail(const std::string& what, int err) {
  return fail(what + ": " + std::strerror(err));
}

// Most bytes read once the child has exited: more than a pipe holds, so all that the child
// wrote is taken, while a process it left behind that keeps writing cannot hold the run up.
constexpr size_t kDrainAfterExit = 4 << 20;

class PosixChild : public ChildProcess {
 public:
  // out: the output pipe's read end; exitedRead/exitedWrite: a pipe that gets one byte
  // when the child has ended.
  PosixChild(pid_t pid, int out, int exitedRead, int exitedWrite)
      : pid_(pid), out_(out), exitedRead_(exitedRead), exitedWrite_(exitedWrite) {
    // The waiter leaves the ended child uncollected (WNOWAIT), so its process id, which is
    // also its group's id, cannot be handed to another process while kill() may use it.
    waiter_ = std::thread([pid, exitedWrite] {
      siginfo_t info{};
      while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
      }
      char one = 1;
      while (::write(exitedWrite, &one, 1) < 0 && errno == EINTR) {
      }
    });
  }

  ~PosixChild() override {
    kill();
    waiter_.join();
    collect();
    closeFd(out_);
    closeFd(exitedRead_);
    closeFd(exitedWrite_);
  }

  bool wait(Clock::time_point deadline, const Sink& sink) override {
    if (collected()) return true;
    for (;;) {
      pollfd fds[2] = {{exitedRead_, POLLIN, 0}, {out_, POLLIN, 0}};
      int n = ::poll(fds, out_ >= 0 ? 2 : 1, timeoutMs(deadline));
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (out_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) readAvailable(sink, SIZE_MAX);
      if (fds[0].revents & (POLLIN | POLLHUP)) {
        readAvailable(sink, kDrainAfterExit);
        collect();
        return true;
      }
      if (n == 0) return false;
    }
  }

  void kill() override {
    std::lock_guard lock(mu_);
    if (collected_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);  // in case the child moved itself into another group
  }

  uint32_t exitStatus() const override {
    std::lock_guard lock(mu_);
    if (WIFEXITED(status_)) return static_cast<uint32_t>(WEXITSTATUS(status_));
    if (WIFSIGNALED(status_)) return 128u + static_cast<uint32_t>(WTERMSIG(status_));
    return 0;
  }

 private:
  static int timeoutMs(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max()) return -1;
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<decltype(ms)>(ms, INT_MAX));
  }

  // Reads what the (non-blocking) pipe holds now, up to about `most` bytes.
  void readAvailable(const Sink& sink, size_t most) {
    char buf[65536];
    size_t taken = 0;
    while (out_ >= 0 && taken < most) {
      ssize_t n = ::read(out_, buf, sizeof buf);
      if (n > 0) {
        sink(std::string_view(buf, static_cast<size_t>(n)));
        taken += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closeFd(out_);
      return;
    }
  }

  bool collected() const {
    std::lock_guard lock(mu_);
    return collected_;
  }

  // Only called once the waiter has seen the end, so waitpid returns at once.
  void collect() {
    std::lock_guard lock(mu_);
    if (collected_) return;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = status;
    collected_ = true;
  }

  const pid_t pid_;
  int out_;
  int exitedRead_;
  int exitedWrite_;
  std::thread waiter_;
  mutable std::mutex mu_;
  bool collected_ = false;
  int status_ = 0;
};

// Owns what posix_spawn needs and releases it on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

struct RulesetHolder {
  int fd;
  ~RulesetHolder() {
    if (fd >= 0) ::close(fd);
  }
};

// Starts the child with posix_spawn: the usual way, without a sandbox. 0 or an errno.
int spawnPlain(pid_t& pid, const ProcessSpec& launch, int out, char* const* argv, char* const* envp) {
  SpawnSetup s;
  posix_spawn_file_actions_addopen(&s.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&s.actions, out, 1);
  posix_spawn_file_actions_adddup2(&s.actions, out, 2);
  posix_spawn_file_actions_addchdir_np(&s.actions, launch.workDir.c_str());
  // A group of its own, and signal handling as a freshly started program expects (the
  // agent may ignore SIGPIPE, which a child would otherwise inherit).
  posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawnattr_setpgroup(&s.attr, 0);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&s.attr, &none);
  posix_spawnattr_setsigdefault(&s.attr, &all);
  return ::posix_spawn(&pid, launch.program.c_str(), &s.actions, &s.attr, argv, envp);
}

// In the child before its exec: the same set-up as spawnPlain, then the sandbox, then the program.
// Only async-signal-safe calls; everything was prepared before the vfork. Reports the errno
// of a failed step on `report` and ends.
[[noreturn]] void childSetUpAndExec(const char* program, const char* workDir, int out, int ruleset, int report,
                                    char* const* argv, char* const* envp) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
  int err = 0;
  if (::setpgid(0, 0) != 0) err = errno;
  int null = err == 0 ? ::open("/dev/null", O_RDONLY) : -1;
  if (err == 0 && null < 0) err = errno;
  if (err == 0 && null != 0 && (::dup2(null, 0) < 0 || ::close(null) != 0)) err = errno;
  if (err == 0 && (::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)) err = errno;
  if (err == 0 && ::chdir(workDir) != 0) err = errno;
  if (err == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A sandbox that cannot be turned on leaves the command as it runs without one.
    (void)landlock::restrictSelf(ruleset);
    ::execve(program, argv, envp);
    err = errno;
  }
  while (::write(report, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// Starts the child with vfork and exec, turning the sandbox on in between. 0 or an errno.
int startSandboxed(pid_t& pid, const ProcessSpec& launch, int out, int ruleset, char* const* argv,
                  char* const* envp) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const char* program = launch.program.c_str();
  const char* workDir = launch.workDir.c_str();
  // No handler of the agent may run in the child before it has set them all back.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  // vfork: the child borrows this process's memory until its exec, so that starting costs
  // no copy of the page tables; it only calls into the system and never returns here.
  pid = ::vfork();
  if (pid == 0) childSetUpAndExec(program, workDir, out, ruleset, report[1], argv, envp);
  int startErr = pid < 0 ? errno : 0;
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::close(report[1]);
  if (startErr != 0) {
    ::close(report[0]);
    return startErr;
  }
  // The report pipe closes at the exec; a failed step writes its errno first.
  int childErr = 0;
  ssize_t n;
  while ((n = ::read(report[0], &childErr, sizeof childErr)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  if (n != static_cast<ssize_t>(sizeof childErr)) return 0;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  return childErr;
}

}  // namespace

Result<fs::path> findProgram(std::string_view name, const fs::path& workDir) {
  if (name.empty()) return fail("no program given");
  if (name.find('/') != std::string_view::npos) {
    fs::path p = workDir / u8path(name);
    if (executableFile(p)) return p;
    return fail(std::string(name) + ": no executable file of that name");
  }
  std::string path = getEnv("PATH").value_or("");
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find(':', start), path.size());
    std::string_view dir(path.data() + start, end - start);
    start = end + 1;
    if (dir.empty() || dir.front() != '/') continue;
    fs::path p = u8path(dir) / u8path(name);
    if (executableFile(p)) return p;
  }
  return fail("executable file " + std::string(name) + " not found in PATH");
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const ProcessSpec& launch) {
  // The ruleset is made here in the parent; the child only turns it on. Without one the
  // command starts as it would on a system without the sandbox.
  int ruleset = -1;
  if (launch.sandbox) {
    if (SandboxSupport support = sandboxSupport(); support.abi > 0) {
      if (auto made = landlock::makeRuleset(*launch.sandbox, support.abi)) ruleset = *made;
    }
  }
  RulesetHolder rulesetHolder{ruleset};

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return errnoFail("pipe", errno);
  int exited[2];
  if (::pipe2(exited, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(out[0]);
    ::close(out[1]);
    return errnoFail("pipe", err);
  }

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(launch.name.c_str()));
  for (const auto& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env = lastEntryWins(launch.env);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int err = ruleset >= 0 ? startSandboxed(pid, launch, out[1], ruleset, argv.data(), envp.data())
                         : spawnPlain(pid, launch, out[1], argv.data(), envp.data());
  ::close(out[1]);
  if (err != 0) {
    ::close(out[0]);
    ::close(exited[0]);
    ::close(exited[1]);
    return errnoFail("start " + launch.name, err);
  }
  ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
  return std::unique_ptr<ChildProcess>(new PosixChild(pid, out[0], exited[0], exited[1]));
}

}  // namespace hv::platform
