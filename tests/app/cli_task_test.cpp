/*
 * Tests the task command, which creates a task for the current allowed folder and then polls it,
 * printing events, showing plans, asking for approval and ending on a final state. StillPlanner
 * keeps the reference service from moving tasks itself. Each test moves the task with setState
 * from the sleep hook the command calls between polls. run() wraps cliTask with a working
 * directory, given input and that hook, and records each wait and the poll count. actions() and
 * pollTargets() read back the POSTs and GETs sent under /v1/agent/task/.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>

#include "app/cli.h"
#include "app/cli_task.h"
#include "log/activity_log.h"
#include "config/config.h"
#include "ref_service.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using json::Json;

// Leaves every task where the test puts it.
class StillPlanner : public ref::Planner {
 public:
  // Records the newest task id so setState knows which task to change; atomic because the service
  // and the test thread both touch it.
  void taskCreated(ref::RefService&, const ref::Task& task) override { last = task.id; }
  void taskApproved(ref::RefService&, const ref::Task&) override {}
  void taskCancelled(ref::RefService&, const ref::Task&) override {}
  void undoRequested(ref::RefService&, const ref::Task&) override {}
  void jobEvent(ref::RefService&, const ref::JobEvent&) override {}
  std::atomic<int64_t> last{0};
};

// Local result type: the command's Status, its stdout, and what the sleep hook saw; stderr is not
// kept.
struct Outcome {
  Status status;
  std::string out;
  int polls = 0;
  std::vector<std::chrono::milliseconds> waits;
};

class CliTask : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(svc.start());
    svc.setPlanner(planner);
    project = pathText(sandbox.tmp().path() / "shop");
    fs::create_directories(u8path(project) / "src");
    linkWith({project});
  }

  void linkWith(std::vector<std::string> folders) {
    Config cfg;
    cfg.Server = svc.url();
    ASSERT_TRUE(cfg.SetToken(svc.addDevice("pc")));
    cfg.Folders = std::move(folders);
    ASSERT_TRUE(cfg.Save());
  }

  // Runs the command in dir; after poll n, step(n) may change the task. A task
  // still running after 20 polls is failed so that a broken test cannot hang.
  Outcome run(const std::vector<std::string>& args, const std::string& input = "",
              std::function<void(int)> step = {}, std::string dir = "", bool inputPresent = true) {
    // An empty dir means the project root.
    test::ScopedCwd cwd(u8path(dir.empty() ? project : dir));
    std::istringstream in(input);
    std::ostringstream out, err;
    Outcome o;
    TaskHooks hooks;
    // Each sleep is one gap between polls: record it, let the test change the task, and force
    // failed on the twentieth so the loop ends.
    hooks.sleep = [&](std::chrono::milliseconds d) {
      o.waits.push_back(d);
      ++o.polls;
      if (step) step(o.polls);
      if (o.polls >= 20) setState("failed");
    };
    o.status = cliTask(args, {in, out, err, inputPresent}, hooks);
    o.out = out.str();
    return o;
  }

  void setState(const std::string& state, Json plan = Json::object()) {
    // The plan is replaced only when one is given, so a bare state change keeps the plan already
    // set.
    svc.updateTask(planner->last, [&](ref::Task& t) {
      t.state = state;
      if (!plan.empty()) t.plan = plan;
    });
  }
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const auto& r : svc.requests("/v1/agent/task/")) {
      // Keeps the last path segment and the body: a POST to /v1/agent/task/1/approve with body {}
      // becomes "approve {}".
      if (r.method == "POST") out.push_back(r.path.substr(r.path.rfind('/') + 1) + " " + r.body);
    }
    return out;
  }
  std::vector<std::string> pollTargets() const {
    std::vector<std::string> out;
    for (const auto& r : svc.requests("/v1/agent/task/")) {
      if (r.method == "GET") out.push_back(r.target);
    }
    return out;
  }
  std::string started() const {
    return "Task started: " + svc.url() + "/tasks/" + std::to_string(planner->last) +
           "\n(The Halvergan app or `halvergan agent` must be running on this computer to do the work.)\n";
  }

  test::AppDirSandbox sandbox;
  test::ScopedEnv noHttpProxy{"HTTP_PROXY", std::nullopt}, noHttpProxyLower{"http_proxy", std::nullopt};
  ref::RefService svc;
  std::shared_ptr<StillPlanner> planner = std::make_shared<StillPlanner>();
  std::string project;
};

// An empty risky list, which --yes may approve.
const Json kSafePlan = {{"summary", "Fix the form"}, {"steps", {"Edit the form"}}, {"risky", Json::array()}};

// Options may stand anywhere among the words: --model takes the next word as the mode and -y
// approves; the other words, joined by single spaces and trimmed, form the prompt.
TEST_F(CliTask, OptionsAnywhereGiveThePromptAndTheMode) {
  auto o = run({"fix", "the", "login", "form", "--model", "fast", "-y"}, "", [&](int n) {
    if (n == 1) setState("awaiting_approval", kSafePlan);
    if (n == 2) setState("done");
  });
  ASSERT_TRUE(o.status) << o.status.error().message();
  auto created = svc.requests("/v1/agent/task");
  ASSERT_FALSE(created.empty());
  EXPECT_EQ(created[0].body, Json({{"folder", project}, {"mode", "fast"}, {"prompt", "fix the login form"}}).dump());
  EXPECT_EQ(actions(), std::vector<std::string>{"approve {}"});
  EXPECT_EQ(o.out.find("Approve this plan?"), std::string::npos);  // --yes asks nothing

  // A trailing --model with no word leaves mode auto, a --yes right after --model is taken as the
  // mode, and options are matched case-sensitively, so --MODEL stays in the prompt.
  struct Case {
    std::vector<std::string> args;
    std::string mode, prompt;
  } cases[] = {
      {{"  tidy", "up  ", "--model"}, "auto", "tidy up"},
      {{"--yes", "--model", "--yes", "go"}, "--yes", "go"},
      {{"--MODEL", "x"}, "auto", "--MODEL x"},
  };
  for (const auto& c : cases) {
    svc.clearRequests();
    run(c.args, "", [&](int) { setState("failed"); });
    auto reqs = svc.requests("/v1/agent/task");
    ASSERT_FALSE(reqs.empty());
    EXPECT_EQ(reqs[0].json()["mode"], c.mode) << c.args[0];
    EXPECT_EQ(reqs[0].json()["prompt"], c.prompt) << c.args[0];
  }
}

// Checks come in this order: prompt, then configuration load, then link, then folder. The describe
// error appears even with a broken file, and no task is created on any error.
TEST_F(CliTask, SetUpErrorsComeInOrderAndSendNothing) {
  auto message = [&](const std::vector<std::string>& args, const std::string& dir = "") {
    auto o = run(args, "", {}, dir);
    return o.status ? std::string("ok") : o.status.error().message();
  };
  const std::string describe = "describe the task, for example: halvergan task \"fix the failing test\"";
  EXPECT_EQ(message({"--model"}), describe);
  EXPECT_EQ(message({}), describe);
  EXPECT_EQ(message({" ", "-y"}), describe);

  std::string elsewhere = pathText(sandbox.tmp().path() / "elsewhere");
  fs::create_directories(u8path(elsewhere));
  EXPECT_EQ(message({"fix"}, elsewhere), "this folder is not allowed yet. Run: halvergan allow " + elsewhere);

  Config cfg = *loadConfig();
  ASSERT_TRUE(cfg.SetToken(""));
  ASSERT_TRUE(cfg.Save());
  EXPECT_EQ(message({"fix"}, elsewhere), "this computer is not linked yet. Run: halvergan link");
  test::writeFile(sandbox.dir() / "config.json", "{nope");
  EXPECT_NE(message({"fix"}), "ok");
  EXPECT_EQ(message({"--model"}), describe);  // the prompt is looked at first
  EXPECT_TRUE(svc.requests("/v1/agent/task").empty());
}

// The folder sent is the last stored entry that contains the working directory; matching sees
// through ../, but the entry's stored text is what is sent.
TEST_F(CliTask, TheLastMatchingAllowedFolderIsSent) {
  std::string src = pathText(u8path(project) / "src");
  std::string root = pathText(sandbox.tmp().path());
  auto sentFolder = [&] {
    svc.clearRequests();
    run({"fix"}, "", [&](int) { setState("failed"); }, src);
    return svc.requests("/v1/agent/task").at(0).json()["folder"].get<std::string>();
  };
  linkWith({project + "/src/../", root});  // the later-added, wider one wins
  EXPECT_EQ(sentFolder(), root);
  linkWith({root, project + "/src/../"});  // the stored text is sent as it is
  EXPECT_EQ(sentFolder(), project + "/src/../");
  // A sibling whose name only starts with the project's and an unrelated folder both fail to
  // match.
  linkWith({project + "x", root + "/other"});
  auto o = run({"fix"}, "", {}, src);
  ASSERT_FALSE(o.status);
  EXPECT_EQ(o.status.error().message(), "this folder is not allowed yet. Run: halvergan allow " + src);
}

// Each GET carries an after= cursor equal to the events seen so far. Two events added at sleep 1
// move it from 0 to 2, and one more at sleep 3 moves it to 3. Each event prints once, and every
// wait is 2 s.
TEST_F(CliTask, EventsPrintOnceAndMoveTheCursor) {
  auto o = run({"fix"}, "", [&](int n) {
    if (n == 1) {
      svc.addTaskEvent(1, "status", "Reading the project");
      svc.addTaskEvent(1, "context", "Read 3 files");
    }
    if (n == 3) svc.addTaskEvent(1, "status", "Writing");
    if (n == 4) setState("done");
  });
  ASSERT_TRUE(o.status);
  EXPECT_EQ(o.out, started() +
                       "  - Reading the project\n  - Read 3 files\n  - Writing\n"
                       "Done. Used 0.00 credits. Undo within 7 days with: halvergan undo 1\n");
  auto polls = pollTargets();
  std::vector<std::string> want = {"/v1/agent/task/1?after=0", "/v1/agent/task/1?after=0", "/v1/agent/task/1?after=2",
                                   "/v1/agent/task/1?after=2", "/v1/agent/task/1?after=3"};
  EXPECT_EQ(polls, want);
  EXPECT_EQ(o.waits, std::vector<std::chrono::milliseconds>(4, 2000ms));
}

// done prints the credits used with two decimals (1.5 gives 1.50); each other end state prints the
// quoted state and the error, even when the error is empty, then the task page.
TEST_F(CliTask, EndStatesPrintTheirLines) {
  auto o = run({"fix"}, "", [&](int) {
    svc.updateTask(planner->last, [](ref::Task& t) {
      t.state = "done";
      t.used = 1.5;
    });
  });
  ASSERT_TRUE(o.status);
  EXPECT_EQ(o.out, started() + "Done. Used 1.50 credits. Undo within 7 days with: halvergan undo 1\n");

  for (std::string state : {"failed", "undone", "stopped", "cancelled", "needs_info"}) {
    for (std::string error : {"", "the tests failed"}) {
      auto r = run({"fix"}, "", [&](int) {
        svc.updateTask(planner->last, [&](ref::Task& t) {
          t.state = state;
          t.error = error;
        });
      });
      ASSERT_TRUE(r.status);
      std::string task = std::to_string(planner->last);
      EXPECT_EQ(r.out, started() + "Finished with state \"" + state + "\". " + error + "\nSee " + svc.url() + "/tasks/" +
                           task + "\n");
    }
  }
  auto r = run({"fix"}, "", [&](int) { setState("odd \"state\"\n"); });
  EXPECT_EQ(r.polls, 20);  // an unknown state keeps polling silently
  EXPECT_EQ(r.out.find("odd"), std::string::npos);
}

// waiting_you prints its line on each poll that sees it, which is the polls after sleeps 1 and 2,
// so twice; no action is sent.
TEST_F(CliTask, WaitingForTheUserIsShownAtEachPoll) {
  auto o = run({"fix"}, "", [&](int n) {
    if (n == 1) setState("waiting_you");
    if (n == 3) setState("running");
    if (n == 4) setState("done");
  });
  ASSERT_TRUE(o.status);
  std::string line = "The danger wall needs your answer. Open: " + svc.url() + "/tasks/1\n";
  EXPECT_EQ(o.out, started() + line + line + "Done. Used 0.00 credits. Undo within 7 days with: halvergan undo 1\n");
  EXPECT_TRUE(actions().empty());
}

// A non-empty risky list, so an answer is needed and --yes refuses it.
const Json kRiskyPlan = {{"summary", "Deploy"},
                         {"files", {{{"path", "a.txt"}, {"action", "edit"}}}},
                         {"risky", {{{"detail", "Runs npm publish"}}}},
                         {"steps", {"Publish"}}};

// In these cases, a trimmed answer beginning with n or N cancels, while Enter, end of input and
// other words approve.
TEST_F(CliTask, ThePromptApprovesOrCancels) {
  struct Case {
    std::string input;
    bool approves;
  } cases[] = {{"\n", true}, {"y\n", true}, {"ok\n", true}, {"", true},          {"yes", true},
               {"N\n", false}, {"no\n", false}, {"  n  \n", false}, {"nope\n", false}, {"\tNO\r\n", false}};
  for (const auto& c : cases) {
    svc.clearRequests();
    auto o = run({"fix"}, c.input, [&](int n) {
      if (n == 1) setState("awaiting_approval", kRiskyPlan);
      if (n == 3) setState("done");
    });
    ASSERT_TRUE(o.status) << c.input;
    std::string task = std::to_string(planner->last);
    std::string prompt = "\nApprove this plan? [Enter = yes, n = no] ";
    ASSERT_NE(o.out.find(prompt), std::string::npos) << c.input;
    if (c.approves) {
      EXPECT_EQ(actions(), std::vector<std::string>{"approve {}"}) << c.input;
      EXPECT_TRUE(o.out.ends_with(prompt + "Done. Used 0.00 credits. Undo within 7 days with: halvergan undo " + task +
                                  "\n"))
          << o.out;
      EXPECT_EQ(o.polls, 3);  // later polls that still find the plan waiting only poll
    } else {
      EXPECT_EQ(actions(), std::vector<std::string>{"cancel {}"}) << c.input;
      EXPECT_TRUE(o.out.ends_with(prompt + "Cancelled. Nothing was changed.\n")) << o.out;
      // Cancelling ends the command at the first poll that showed the plan.
      EXPECT_EQ(o.polls, 1);
    }
    EXPECT_EQ(o.out.find("PLAN:"), o.out.rfind("PLAN:"));  // the plan is shown once
  }
}

// With inputPresent false and no --yes, the command refuses before creating any task.
TEST_F(CliTask, WithoutAnyInputOnlyYesStartsATask) {
  auto o = run({"fix"}, "", {}, "", false);
  ASSERT_FALSE(o.status);
  EXPECT_EQ(o.status.error().message(), "no console to ask in; run halvergan from a terminal, or pass --yes");
  EXPECT_EQ(o.out, "");
  EXPECT_TRUE(svc.requests("/v1/agent/task").empty());  // no task is left waiting for an answer

  o = run({"fix", "--yes"}, "", [&](int n) {
    if (n == 1) setState("awaiting_approval", kSafePlan);
    if (n == 2) setState("done");
  }, "", false);
  ASSERT_TRUE(o.status) << o.status.error().message();
  EXPECT_EQ(actions(), std::vector<std::string>{"approve {}"});
}

// --yes approves when risky is empty, absent, a string or an object; the n on input is not used
// for approval.
TEST_F(CliTask, YesApprovesOnlyPlansWithoutRiskySteps) {
  for (Json risky : {Json::array(), Json(nullptr), Json("text"), Json(Json::object())}) {
    svc.clearRequests();
    Json plan = {{"summary", "s"}, {"risky", risky}};
    if (risky.is_null()) plan.erase("risky");
    auto o = run({"--yes", "fix"}, "n\n", [&](int n) {
      if (n == 1) setState("awaiting_approval", plan);
      if (n == 2) setState("done");
    });
    ASSERT_TRUE(o.status) << risky;
    EXPECT_EQ(actions(), std::vector<std::string>{"approve {}"}) << risky;
  }
  svc.clearRequests();
  // A non-empty risky array makes --yes fail after printing the plan, with no approve or cancel
  // sent.
  auto o = run({"fix", "-y"}, "", [&](int n) {
    if (n == 1) setState("awaiting_approval", kRiskyPlan);
  });
  ASSERT_FALSE(o.status);
  EXPECT_EQ(o.status.error().message(),
            "--yes only approves plans without risky steps. Approve this one in the dashboard");
  EXPECT_NE(o.out.find("Risky steps it may ask about:\n  Runs npm publish\n"), std::string::npos);
  EXPECT_TRUE(actions().empty());  // the task stays waiting for approval
}

// A failed create, poll or approve ends the command with the service's error field, or the status
// line when the body has none; a failed cancel still prints the cancelled line.
TEST_F(CliTask, FailedRequestsEndTheCommand) {
  // A failed poll ends the command at once, with the service's words.
  svc.failNext(ref::Fault::reply(502, R"({"error":"the planner is down"})").on("/v1/agent/task/1"));
  auto o = run({"fix"});
  ASSERT_FALSE(o.status);
  EXPECT_EQ(o.status.error().message(), "the planner is down");
  EXPECT_EQ(o.polls, 0);

  svc.failNext(ref::Fault::reply(503).on("/v1/agent/task"));
  o = run({"fix"});
  ASSERT_FALSE(o.status);
  EXPECT_EQ(o.status.error().message(), "503 Service Unavailable");
  EXPECT_EQ(o.out, "");

  // Approval fails: the error; cancel fails: ignored.
  svc.failNext(ref::Fault::reply(409, R"({"error":"too late"})").on("/v1/agent/task/2/approve"));
  o = run({"fix"}, "\n", [&](int n) {
    if (n == 1) setState("awaiting_approval", kSafePlan);
  });
  ASSERT_FALSE(o.status);
  EXPECT_EQ(o.status.error().message(), "too late");
  svc.failNext(ref::Fault::reply(500).on("/v1/agent/task/3/cancel"));
  o = run({"fix"}, "n\n", [&](int n) {
    if (n == 1) setState("awaiting_approval", kSafePlan);
  });
  ASSERT_TRUE(o.status);
  EXPECT_TRUE(o.out.ends_with("Cancelled. Nothing was changed.\n"));

  // Through the entry: "Error:" and status 1.
  svc.revokeTokens();
  test::ScopedCwd cwd(u8path(project));
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(runMain({"do", "fix"}, {in, out, err}), 1);
  EXPECT_EQ(err.str(), "Error: this computer is not linked to an account\n");
}

// Steps that are not strings print as JSON text and a null step prints empty. A file entry that is
// not an object is skipped, and file keys match in any letter case (PATH, Action). A missing
// action gives empty parentheses, and only two of the three risky entries print a line. The cost
// keeps one decimal: 2.24 gives 2.2.
TEST_F(CliTask, PrintPlanShowsEachPart) {
  TaskInfo info;
  info.Est = 2.24;
  info.Plan = Json::parse(R"({
    "summary": "Fix <the> form",
    "steps": ["Edit form.js", 2.5, true, ["a", 1], null, 7],
    "files": [{"path": "src/form.js", "action": "edit"}, "skipped", {"path": "new.txt"}, {"PATH": "x", "Action": 3}],
    "risky": [{"detail": "Runs npm install"}, 5, {"other": 1}]
  })");
  std::ostringstream out;
  printPlan(info, out);
  EXPECT_EQ(out.str(),
            "\nPLAN: Fix <the> form\n"
            "  1. Edit form.js\n  2. 2.5\n  3. true\n  4. [\"a\",1]\n  5. \n  6. 7\n"
            "Files it may touch:\n  src/form.js (edit)\n  new.txt ()\n  x (3)\n"
            "Risky steps it may ask about:\n  Runs npm install\n  \n"
            "Estimated cost: about 2.2 credits\n");

  // An empty plan still prints the PLAN and Files headings but no Risky heading, and 0.05 prints
  // as 0.1.
  info.Plan = Json::object();
  info.Est = 0.05;
  std::ostringstream bare;
  printPlan(info, bare);
  EXPECT_EQ(bare.str(), "\nPLAN: \nFiles it may touch:\nEstimated cost: about 0.1 credits\n");
}

}  // namespace
}  // namespace hv
