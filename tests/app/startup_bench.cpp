// The program as a user meets it: how fast a command starts against a plain C tool
// (git --version), and what the idle app (panel and agent, linked to the reference
// service, one allowed folder, after its first long poll) costs in memory as the system
// counts it. Start-up figures are medians of the CPU time of alternating runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "config/config.h"
#include "ref_service.h"
#include "service/link.h"
#include "support/bench_row.h"
#include "support/temp_dir.h"

extern char** environ;

namespace hv {
namespace {

using namespace std::chrono_literals;

// Starts a program; -1 when it cannot be started.
pid_t start(const std::vector<std::string>& words, bool quiet) {
  std::vector<char*> argv;
  for (const auto& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs a program to its end; its CPU time (user and system) in milliseconds, or -1.
double cpuMs(const std::vector<std::string>& words) {
  pid_t pid = start(words, true);
  if (pid < 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_usec) / 1000; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A field of /proc/PID/smaps_rollup in kB, or -1.
long rollupKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// A linked application directory with one allowed folder, and the app running on it.
class RunningApp {
 public:
  RunningApp() : service_(options()) { error_ = setUp(); }
  ~RunningApp() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    service_.stop();
  }
  const std::string& error() const { return error_; }
  pid_t pid() const { return pid_; }

 private:
  static ref::Options options() {
    ref::Options o;
    o.autoConfirm = true;
    o.interval = 1;
    o.maxWait = 2s;
    return o;
  }

  // What went wrong, or "".
  std::string setUp() {
    if (!service_.start()) return "the reference service did not start";
    const std::string root = pathText(tmp_.path());
    setenv("APPDATA", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("HALVERGAN_SERVER", service_.url().c_str(), 1);
    for (const char* v : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"}) {
      unsetenv(v);
    }
    auto cfg = loadConfig();
    if (!cfg) return cfg.error().message();
    LinkOptions quick;
    quick.sleep = [](std::chrono::milliseconds) {};
    if (auto linked = link(*cfg, "cli", [](const std::string&, const std::string&) {}, quick); !linked) {
      return "link: " + linked.error().message();
    }
    const fs::path project = tmp_.path() / "project";
    fs::create_directories(project);
    if (cpuMs({HV_PROGRAM, "allow", pathText(project)}) < 0) return "allow failed";

    pid_ = start({HV_PROGRAM, "--background"}, true);
    if (pid_ < 0) return "the app did not start";
    // The first long poll ends after maxWait; the second one is the agent at rest.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (service_.requests("/v1/agent/next").size() < 2) {
      if (std::chrono::steady_clock::now() > deadline) return "the agent never polled twice";
      std::this_thread::sleep_for(50ms);
    }
    std::this_thread::sleep_for(500ms);
    return "";
  }

  test::TempDir tmp_;
  ref::RefService service_;
  pid_t pid_ = -1;
  std::string error_;
};

RunningApp& app() {
  static RunningApp a;
  return a;
}

void idleMemory(benchmark::State& state, const std::string& field, double goalMb) {
  if (!app().error().empty()) return state.SkipWithError(app().error().c_str());
  double kb = 0;
  for (auto _ : state) {
    kb = static_cast<double>(rollupKb(app().pid(), field));
    if (kb < 0) return state.SkipWithError("no smaps_rollup for the app");
  }
  test::tableRow(state, "idle app " + field + ", MB", kb / 1024, goalMb);
}

void BM_IdlePss(benchmark::State& state) { idleMemory(state, "Pss", 8); }
BENCHMARK(BM_IdlePss)->Iterations(1);

void BM_IdlePrivateDirty(benchmark::State& state) { idleMemory(state, "Private_Dirty", 4); }
BENCHMARK(BM_IdlePrivateDirty)->Iterations(1);

// The command and git --version in turn, in every iteration.
void startUp(benchmark::State& state, const std::vector<std::string>& args, double goal) {
  if (!app().error().empty()) return state.SkipWithError(app().error().c_str());
  std::vector<std::string> words = {HV_PROGRAM};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<double> ours, git;
  for (auto _ : state) {
    double a = cpuMs(words), b = cpuMs({"git", "--version"});
    if (a < 0 || b < 0) return state.SkipWithError("a run failed");
    ours.push_back(a);
    git.push_back(b);
  }
  std::string what = "start-up CPU ms: halvergan";
  for (const auto& a : args) what += " " + a;
  test::tableRow(state, what + " vs git --version", test::median(ours), test::median(git), goal);
}

void BM_StartVersion(benchmark::State& state) { startUp(state, {"version"}, 1.5); }
BENCHMARK(BM_StartVersion)->Iterations(51)->Unit(benchmark::kMillisecond);

void BM_StartHelp(benchmark::State& state) { startUp(state, {"help"}, 1.5); }
BENCHMARK(BM_StartHelp)->Iterations(51)->Unit(benchmark::kMillisecond);

void BM_StartFolders(benchmark::State& state) { startUp(state, {"folders"}, 1.5); }
BENCHMARK(BM_StartFolders)->Iterations(51)->Unit(benchmark::kMillisecond);

void BM_StartStatusJson(benchmark::State& state) { startUp(state, {"status", "--json"}, 2.5); }
BENCHMARK(BM_StartStatusJson)->Iterations(51)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hv
