// runApp: one panel per user, the discovery file, the browser, and the real program
// started a second time.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include "common/stop.h"

#include "log/activity_log.h"
#include "config/app_dir.h"
#include "panel/panel_fixture.h"
#include "panel/panel_info.h"
#include "panel/run_app.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/fake_browser.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

// Compares the platform layer's name at run time, so the Linux-only checks below (file mode,
// running out of descriptors, the fake browser) are skipped elsewhere instead of being compiled
// out.
bool onLinux() { return std::string(platform::osName()) == "linux"; }

// A state read with the panel's key from its discovery record.
int stateStatus(const PanelInfo& info) {
  // Sends the recorded key as the `csk` cookie; a reply of 200 shows both that something serves on
  // the port and that it accepts that key.
  httplib::Client client("127.0.0.1", static_cast<int>(info.Port));
  auto r = client.Get("/api/state", {{"Cookie", "csk=" + info.Key}});
  // With no reply at all, for example when nothing listens, this gives 0, so callers can poll for
  // 200 without telling "not up yet" from "refused".
  return r ? r->status : 0;
}

// Each test runs runApp on its own thread with hooks that record browser openings and sleeps
// instead of doing them; TearDown stops a run that a failed assertion left going, because
// destroying a joinable std::thread calls std::terminate.
class RunApp : public ::testing::Test {
 protected:
  void TearDown() override {
    if (runner.joinable()) stopApp();
  }

  AppHooks hooks() {
    AppHooks h;
    // The recording hooks lock `mu` because runApp calls them from its thread while the test may
    // read them through openedNow.
    h.openBrowser = [this](const std::string& address) {
      std::lock_guard lock(mu);
      opened.push_back(address);
    };
    h.sleep = [this](std::chrono::milliseconds d) {
      std::lock_guard lock(mu);
      sleeps.push_back(d);
    };
    // Both the app's and the panel's spawned work go through `tasks`, so stopApp can join every
    // thread runApp started.
    h.spawn = tasks.spawnFn();
    h.stop = stop.get_token();
    // The agent shares the test's stop token, and its sleep is cut to 2 ms, so its loop turns over
    // quickly and sees a stop request soon.
    h.agent.stop = stop.get_token();
    h.agent.sleep = [](std::chrono::milliseconds) { std::this_thread::sleep_for(2ms); };
    h.panel.spawn = tasks.spawnFn();
    return h;
  }

  void start(bool background) {
    // `result` is written on the runner thread and must only be read after runner.join() in
    // stopApp.
    runner = std::thread([this, background] { result = runApp(background, hooks()); });
  }
  // The record of the panel this test started, once it serves (or nothing after 10 s).
  std::optional<PanelInfo> waitForPanel() {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      auto info = readPanelInfo();
      // The PID check rejects a record left by another process, and the 200 check waits until the
      // panel really serves with the recorded key.
      if (info && info->PID == platform::processId() && stateStatus(*info) == 200) {
        return info;
      }
      std::this_thread::sleep_for(5ms);
    }
    return std::nullopt;
  }
  void stopApp() {
    // The stop request comes first so runApp can return; spawned tasks are joined after the runner
    // because they may still be finishing after runApp returns.
    stop.request_stop();
    runner.join();
    tasks.joinAll();
  }
  std::vector<std::string> openedNow() {
    std::lock_guard lock(mu);
    return opened;
  }

  test::AppDirSandbox sandbox;
  test::TaskJoiner tasks;
  StopSource stop;
  std::thread runner;
  // It starts as a failure, so a test that reads it without runApp having returned sees an error.
  Status result = fail("runApp did not return");
  std::mutex mu;
  std::vector<std::string> opened;
  std::vector<std::chrono::milliseconds> sleeps;
};

TEST_F(RunApp, StartsThePanelAndOpensTheBrowserAfterAWhile) {
  // Clearing the ring leaves only this run's lines for the log checks below.
  ring().clear();
  start(false);
  auto info = waitForPanel();
  ASSERT_TRUE(info);
  EXPECT_GT(info->Port, 0);
  EXPECT_EQ(info->Key.size(), 48u);
  EXPECT_EQ(info->Key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(test::readFile(panelFile()), encodePanelInfo(*info));
  if (onLinux()) {
    // Masking with perms::all drops the special bits, so this requires the discovery file to be
    // exactly owner read and write (0600).
    EXPECT_EQ(fs::status(panelFile()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  const std::string logLine = "control panel on 127.0.0.1:" + std::to_string(info->Port);
  auto log = ring().list();
  EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.ends_with("  " + logLine); }));
  // The log line names the address, but no line may contain the key.
  for (const auto& l : log) EXPECT_EQ(l.find(info->Key), std::string::npos) << l;

  stopApp();
  EXPECT_TRUE(result) << result.error().message();
  EXPECT_EQ(openedNow(), (std::vector<std::string>{panelAddress(info->Port, info->Key)}));
  // One 300 ms sleep comes before the single browser opening.
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{300ms}));
  EXPECT_EQ(panelAddress(info->Port, info->Key),
            "http://127.0.0.1:" + std::to_string(info->Port) + "/?k=" + info->Key);
}

TEST_F(RunApp, InTheBackgroundNoBrowserOpens) {
  start(true);
  ASSERT_TRUE(waitForPanel());
  stopApp();
  EXPECT_TRUE(result);
  EXPECT_TRUE(openedNow().empty());
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(RunApp, APanelThatCannotListenSaysWhy) {
  if (!onLinux()) GTEST_SKIP() << "runs the process out of descriptors, which Linux counts per process";
#if defined(__SANITIZE_ADDRESS__)
  // UBSan's check of a dynamic type probes memory through a pipe: with no descriptor left
  // it calls any valid shared_ptr "invalid vptr" (a ten-line program shows the same).
  GTEST_SKIP() << "the sanitizers' own checks need descriptors of their own";
#endif
  // Every descriptor the process may have in use, so the listening socket cannot be made.
  std::vector<std::FILE*> taken;
  // The cap keeps a very high descriptor limit from looping for ever; if it is reached, the limit
  // was not hit and the test is skipped.
  constexpr size_t kMostTaken = 200000;
  while (taken.size() < kMostTaken) {
    std::FILE* f = std::fopen("/dev/null", "r");
    if (f == nullptr) break;
    taken.push_back(f);
  }
  const bool exhausted = taken.size() < kMostTaken;
  // runApp runs on the test thread while no descriptor is free, and every file is closed again
  // before any assertion, so gtest can report.
  Status got = exhausted ? runApp(true, hooks()) : ok();
  for (std::FILE* f : taken) std::fclose(f);
  if (!exhausted) GTEST_SKIP() << "the descriptor limit is too high to reach";
  ASSERT_FALSE(got);
  // EMFILE is the error for a process that has reached its own descriptor limit.
  EXPECT_EQ(got.error().message(), std::string("cannot listen on 127.0.0.1: ") + std::strerror(EMFILE));
  EXPECT_TRUE(openedNow().empty());
}

TEST_F(RunApp, AStaleOrBrokenDiscoveryFileMeansNoPanelRuns) {
  // A port that nothing listens on any more.
  httplib::Server gone;
  int closed = gone.bind_to_any_port("127.0.0.1");
  ASSERT_GT(closed, 0);
  test::serveThenStop(gone, closed);
  std::set<std::string> keys;
  // Five records: port 0, a negative port, text that is not JSON, a port given as a string, and a
  // port where nothing listens; each must lead to a fresh panel.
  for (const std::string& text : {std::string(R"({"port":0,"key":"k","pid":1})"), std::string(R"({"port":-5})"),
                                  std::string("not json"), std::string(R"({"port":"80"})"),
                                  R"({"port":)" + std::to_string(closed) + R"(,"key":"old","pid":1})"}) {
    fs::create_directories(sandbox.dir());
    test::writeFile(panelFile(), text);
    // The previous stopApp already requested a stop on the old source; the new hooks take their
    // tokens from this fresh one.
    stop = StopSource();
    start(true);
    auto info = waitForPanel();
    if (!info) {
      // The file is read before stopApp so the failure message shows what was on disk while the
      // panel was missing.
      std::string now = test::readFile(panelFile());
      stopApp();
      FAIL() << text << " | file now: " << now << " | result: " << (result ? "ok" : result.error().message());
    }
    keys.insert(info->Key);
    stopApp();
  }
  // The set removes duplicates, so five entries means five distinct keys.
  EXPECT_EQ(keys.size(), 5u);  // a new key at every start
}

TEST_F(RunApp, ARunningPanelIsOnlyBroughtUp) {
  // Whatever listens on the recorded port counts; the process number is not compared.
  httplib::Server other;
  int port = other.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  // The PID 999999 is not checked against anything; only the connection to `port` decides that a
  // panel is running.
  ASSERT_TRUE(writePanelInfo({port, "somekey", 999999}));
  const std::string file = test::readFile(panelFile());

  auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(runApp(false, hooks()));
  EXPECT_TRUE(runApp(true, hooks()));
  // Neither call waits for a panel of its own, so both together stay well under the 300 ms-plus
  // startup path of a fresh panel.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  tasks.joinAll();
  // Only the foreground call opens the browser, at the recorded address and key; the background
  // call does nothing visible, and no sleep happens.
  EXPECT_EQ(openedNow(), (std::vector<std::string>{"http://127.0.0.1:" + std::to_string(port) + "/?k=somekey"}));
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(test::readFile(panelFile()), file);
}

// The real program: `halvergan --background` while one runs ends at once with status 0.
TEST(SecondStart, EndsAtOnceAndOnlyBringsUpThePanel) {
  test::AppDirSandbox sandbox;
  auto startProgram = [&](std::vector<std::string> args) {
    platform::ProcessSpec launch;
    // The real program's path comes from the build through HV_PROGRAM; it runs in the sandbox's
    // temporary directory with this process's environment.
    launch.program = u8path(HV_PROGRAM);
    launch.name = "halvergan";
    launch.args = std::move(args);
    launch.workDir = sandbox.tmp().path();
    launch.env = platform::environmentList();
    return platform::ChildProcess::start(launch);
  };
  auto first = startProgram({"--background"});
  ASSERT_TRUE(first) << first.error().message();

  std::optional<PanelInfo> info;
  // A real process starts more slowly than the in-process runs, hence 20 s.
  for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
    info = readPanelInfo();
    if (info && stateStatus(*info) == 200) break;
    info.reset();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(info) << "the first start did not bring up a panel";
  const std::string file = test::readFile(panelFile());

  auto runToEnd = [&](std::vector<std::string> args) {
    auto began = std::chrono::steady_clock::now();
    auto second = startProgram(std::move(args));
    EXPECT_TRUE(second) << second.error().message();
    if (!second) return std::chrono::milliseconds(-1);
    std::string output;
    // The second start must end before its deadline, print nothing, and exit with status 0.
    EXPECT_TRUE((*second)->wait(began + 20s, [&](std::string_view s) { output += s; }));
    EXPECT_EQ((*second)->exitStatus(), 0u) << output;
    EXPECT_EQ(output, "");
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  };
  auto took = runToEnd({"--background"});
  std::cout << "[ info     ] a second --background start ended after " << took.count() << " ms\n";
  EXPECT_LT(took, 5s);
  EXPECT_EQ(test::readFile(panelFile()), file);
  EXPECT_EQ(stateStatus(*info), 200);

  if (onLinux()) {
    test::FakeBrowser browser;
    // With the fake browser in place, a foreground start must hand it exactly the recorded address
    // and leave the discovery file as it was.
    runToEnd({"APP"});
    EXPECT_EQ(browser.opened(1), (std::vector<std::string>{panelAddress(info->Port, info->Key)}));
    EXPECT_EQ(test::readFile(panelFile()), file);
  }
  (*first)->kill();
  EXPECT_TRUE((*first)->wait(std::chrono::steady_clock::now() + 10s, [](std::string_view) {}));
}

}  // namespace
}  // namespace hv
