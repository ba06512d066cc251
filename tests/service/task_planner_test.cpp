// The reference service's planner, driven through the service's API the way the agent
// and the task command drive it.
#include <httplib.h>

#include "service_fixture.h"
#include "task_planner.h"

namespace hv {
namespace {

using json::Json;
using ref::Instruction;

// The expected instructions show the reading rules: keywords match in any case, quoted text takes
// the escapes \n, \t, \" and \\, instructions may be joined by commas, semicolons, and or then,
// and a sentence not in one of the forms yields nothing.
TEST(Instructions, AreReadFromTheTaskText) {
  using K = Instruction::Kind;
  struct Case {
    std::string text;
    std::vector<Instruction> want;
  } cases[] = {
      {R"(Replace "a - b" with "a + b" in calc.py.)", {{K::Replace, "calc.py", "a - b", "a + b"}}},
      {R"(please CREATE docs/new.md WITH "line\none \"q\"" then Run "npm run lint";)",
       {{K::Create, "docs/new.md", "", "line\none \"q\""}, {K::Run, "", "", "npm run lint"}}},
      {R"(append "\tx\\" to log.txt, and run "make")", {{K::Append, "log.txt", "", "\tx\\"}, {K::Run, "", "", "make"}}},
      {"fix the failing test", {}},
      {R"(replace "a" by "b" in x)", {}},                      // not the form
      {R"(replace "a" with "b" in "x")", {}},                  // a path is a bare word
      {R"(run make)", {}},                                     // a command is quoted
      {R"(replace "a" with "b" in ., run "unclosed)", {{K::Run, "", "", "unclosed"}}},
  };
  // Sizes are asserted first, so the element checks never index past the expected list; in the
  // last case the malformed replace is dropped without losing the run after it, whose open quote
  // closes at the end of the text.
  for (const auto& c : cases) {
    auto got = ref::parseInstructions(c.text);
    ASSERT_EQ(got.size(), c.want.size()) << c.text;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.want[i].kind) << c.text;
      EXPECT_EQ(got[i].path, c.want[i].path) << c.text;
      EXPECT_EQ(got[i].from, c.want[i].from) << c.text;
      EXPECT_EQ(got[i].text, c.want[i].text) << c.text;
    }
  }
}

// A TEST: line in the rules wins over the files and is found in either case with spaces trimmed;
// otherwise a manifest at the top of the tree chooses the command, Python test files fall back to
// unittest, and nothing known gives an empty command.
TEST(Instructions, TheTestCommandComesFromTheRulesOrTheFiles) {
  struct Case {
    std::string rules;
    std::vector<std::string> tree;
    std::string want;
  } cases[] = {
      {"Be brief.\n  TEST:  pytest -q  \nmore", {"package.json"}, "pytest -q"},
      {"", {"README.md", "package.json", "go.mod"}, "npm test"},
      {"", {"go.mod"}, "go test ./..."},
      {"", {"Cargo.toml"}, "cargo test"},
      {"", {"src/calc.py", "tests/test_calc.py"}, "python3 -m unittest"},
      {"tests: none", {"src/cargo.toml", "test_data.txt"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ref::testCommandFor(c.rules, c.tree), c.want) << c.rules;
}

class Planner : public test::ServiceTest {
 protected:
  // The base SetUp starts the service first, since linkedApi needs it running to add a device.
  void SetUp() override {
    ServiceTest::SetUp();
    api = linkedApi();
  }

  // EXPECT rather than ASSERT, because gtest's fatal assertions only work in void functions; on
  // failure the returned ID is whatever created holds.
  int64_t create(const std::string& prompt) {
    Json body = {{"folder", "/w"}, {"mode", "auto"}, {"prompt", prompt}};
    TaskCreated created;
    EXPECT_TRUE(api.call("POST", "/v1/agent/task", &body, created));
    return created.ID;
  }
  // The one job waiting, which must be of kind; its payload parsed.
  std::pair<Job, Json> next(const std::string& kind) {
    auto jobs = api.Next(0);
    EXPECT_TRUE(jobs);
    // Anything other than exactly one job is a failure, and the empty pair returned lets the
    // caller go on so later checks still report.
    if (!jobs || jobs->size() != 1) {
      ADD_FAILURE() << "expected one " << kind << " job";
      return {};
    }
    Job job = jobs->front();
    EXPECT_EQ(job.Kind, kind);
    // An empty payload becomes a null value instead of being parsed, which the undo job's is_null
    // check relies on.
    Json payload = job.Payload.empty() ? Json() : Json::parse(job.Payload);
    return {job, payload};
  }
  void event(const Job& job, const std::string& kind, const Json& data) {
    // The event body goes through text because Event takes the ordered JSON type, not Json.
    ASSERT_TRUE(api.Event(job.ID, kind, json::OrderedJson::parse(data.dump())));
  }
  TaskInfo info(int64_t id) {
    TaskInfo t;
    EXPECT_TRUE(api.call("GET", "/v1/agent/task/" + std::to_string(id) + "?after=0", nullptr, t));
    return t;
  }
  void post(int64_t id, const std::string& action) {
    Json empty = Json::object();
    // Actions are posted with an empty object body, and no reply is decoded.
    ASSERT_TRUE(api.call("POST", "/v1/agent/task/" + std::to_string(id) + "/" + action, &empty));
  }
  std::vector<std::string> texts(int64_t id) {
    std::vector<std::string> out;
    for (const auto& e : info(id).Events) out.push_back(e.Text);
    return out;
  }
  // A task planned from prompt over a project of tree, up to its approval.
  int64_t planned(const std::string& prompt, Json tree, std::string rules = "") {
    int64_t id = create(prompt);
    auto [job, payload] = next("context");
    // Only the tree and rules matter for planning here: no file contents are sent and no secret
    // files are reported as skipped.
    event(job, "context", {{"tree", tree}, {"files", Json::object()}, {"rules", rules}, {"skipped_secrets", 0}});
    return id;
  }

  API api;
};

TEST_F(Planner, ATaskFromPlanToUndo) {
  const std::string prompt = R"(Fix it: replace "a - b" with "a + b" in calc.py, append "# ok\n" to calc.py, )"
                             R"(create docs/new.md with "hi", then run "python3 stamp.py".)";
  int64_t id = create(prompt);
  auto [context, contextPayload] = next("context");
  EXPECT_EQ(context.TaskID, id);
  // The context job carries only the folder and prompt; the mode from create is not passed on.
  EXPECT_EQ(contextPayload, Json({{"folder", "/w"}, {"prompt", prompt}}));
  EXPECT_EQ(info(id).State, "planning");
  // Two files are listed but only calc.py is read, giving the event text Read 1 file of the
  // project (2 listed).
  event(context, "context",
        {{"tree", {"calc.py", "test_calc.py"}}, {"files", {{"calc.py", "x"}}}, {"rules", ""}, {"skipped_secrets", 0}});

  TaskInfo t = info(id);
  EXPECT_EQ(t.State, "awaiting_approval");
  // With no TEST: rule, test_calc.py in the tree makes the test command python3 -m unittest, the
  // fifth step; running stamp.py is listed as risky.
  EXPECT_EQ(t.Plan, Json::parse(R"J({
    "summary": "Change calc.py, docs/new.md, then run 1 command and test",
    "steps": ["Replace \"a - b\" with \"a + b\" in calc.py", "Add to the end of calc.py", "Write docs/new.md",
              "Run python3 stamp.py", "Run the tests: python3 -m unittest"],
    "files": [{"path": "calc.py", "action": "edit"}, {"path": "docs/new.md", "action": "create"}],
    "risky": [{"detail": "Run python3 stamp.py (the Danger wall may ask you first)"}]})J"));
  EXPECT_DOUBLE_EQ(t.Est, 1.0);

  post(id, "approve");
  auto [execute, executePayload] = next("execute");
  // files names every path the plan touches, and creates the subset the plan makes new.
  EXPECT_EQ(executePayload, Json({{"folder", "/w"},
                                  {"files", {"calc.py", "docs/new.md"}},
                                  {"creates", {"docs/new.md"}},
                                  {"test_command", "python3 -m unittest"}}));
  post(id, "approve");  // a second approval changes nothing
  EXPECT_TRUE(api.Next(0)->empty());
  event(execute, "checkpoint", {{"saved", 1}});
  // docs/new.md is sent as null because it does not exist yet; calc.py's text is what the planned
  // edits apply to.
  event(execute, "files",
        {{"files", {{"calc.py", "def add(a, b):\n    return a - b  # a - b\n"}, {"docs/new.md", nullptr}}},
         {"test_output", ""}});

  auto [apply, applyPayload] = next("apply");
  // Every occurrence is replaced: return a - b  # a - b becomes return a + b  # a + b, then the
  // appended # ok line follows, and the created file holds exactly hi.
  EXPECT_EQ(applyPayload, Json::parse(R"({"folder": "/w",
    "edits": [{"path": "calc.py", "content": "def add(a, b):\n    return a + b  # a + b\n# ok\n"},
              {"path": "docs/new.md", "content": "hi"}],
    "commands": [{"cmd": "python3 stamp.py", "why": "asked for in the task"}],
    "test_command": "python3 -m unittest", "allow_once": []})"));
  // Holding back stamp.py leaves the task waiting on the person rather than failing it.
  event(apply, "applied",
        {{"changed", {{{"path", "calc.py"}, {"added", 2}, {"removed", 1}}, {{"path", "docs/new.md"}, {"added", 1}, {"removed", 0}}}},
         {"blocked", {{{"cmd", "python3 stamp.py"}, {"reason", "Not a known test or build command"}}}},
         {"test", {{"ran", false}}}});
  EXPECT_EQ(info(id).State, "waiting_you");

  post(id, "approve");
  auto [again, againPayload] = next("apply");
  // Approving while waiting sends only the held-back command again, now in allow_once, with no
  // edits since those were already applied.
  EXPECT_EQ(againPayload, Json::parse(R"({"folder": "/w", "edits": [],
    "commands": [{"cmd": "python3 stamp.py", "why": "you allowed it"}],
    "test_command": "python3 -m unittest", "allow_once": ["python3 stamp.py"]})"));
  // Null changed and blocked lists are accepted, and a passing test run ends the task as done.
  event(again, "applied", {{"changed", nullptr}, {"blocked", nullptr}, {"test", {{"ran", true}, {"ok", true}, {"code", 0}}}});
  t = info(id);
  EXPECT_EQ(t.State, "done");
  EXPECT_DOUBLE_EQ(t.Used, 1.0);  // context, execute and two applies

  post(id, "undo");
  auto [undo, undoPayload] = next("undo");
  // An undo job has no payload.
  EXPECT_TRUE(undoPayload.is_null());
  event(undo, "undone", {{"restored", 1}, {"removed", 1}});
  EXPECT_EQ(info(id).State, "undone");
  // Each step above leaves one event text, in order, including the hold and the once-only
  // permission.
  EXPECT_EQ(texts(id), (std::vector<std::string>{
                           "Reading the project", "Read 1 file of the project (2 listed)",
                           "Planned 5 steps: waiting for your approval", "Plan approved: saving a checkpoint",
                           "Saved a checkpoint of 1 file", "Writing 2 files", "Changed calc.py (+2 -1)",
                           "Changed docs/new.md (+1 -0)",
                           "Held back: python3 stamp.py (Not a known test or build command)",
                           "Waiting for your answer on the task page", "You allowed once: python3 stamp.py",
                           "Tests passed: python3 -m unittest", "Undo requested", "Put back 1 file, removed 1 new file"}));
}

TEST_F(Planner, TasksItCannotPlanNeedInformation) {
  struct Case {
    std::string prompt;
    std::string error;
  } cases[] = {
      {"fix the failing test", "Say what to change, for example: replace \"old\" with \"new\" in FILE"},
      {R"(append "x" to missing.txt)", "missing.txt is not in the project"},
      {R"(run "npm test")", "The task changes no file: say which file to change"},
  };
  for (const auto& c : cases) {
    // Each prompt is planned over a tree holding only a.txt, and a plan that cannot be made stops
    // at needs_info with the reason the person sees.
    int64_t id = planned(c.prompt, {"a.txt"});
    TaskInfo t = info(id);
    EXPECT_EQ(t.State, "needs_info") << c.prompt;
    EXPECT_EQ(t.Error, c.error) << c.prompt;
    post(id, "approve");
    // Approving a task in needs_info queues no job.
    EXPECT_TRUE(api.Next(0)->empty()) << c.prompt;
  }
}

TEST_F(Planner, HowATaskFails) {
  auto executed = [&](const std::string& prompt, const Json& files) {
    // The rules test: pytest make pytest each task's test command, and the agent answers the
    // execute job with the given file contents.
    int64_t id = planned(prompt, {"a.txt"}, "test: pytest");
    post(id, "approve");
    auto [job, payload] = next("execute");
    event(job, "files", {{"files", files}, {"test_output", ""}});
    return id;
  };
  // zz does not occur in abc, so the replace fails the task before any apply job is queued.
  int64_t id = executed(R"(replace "zz" with "y" in a.txt)", {{"a.txt", "abc"}});
  EXPECT_EQ(info(id).State, "failed");
  EXPECT_EQ(info(id).Error, "could not find \"zz\" in a.txt");

  struct Case {
    Json applied;
    std::string state, error;
  } cases[] = {
      {{{"test", {{"ran", true}, {"ok", false}, {"code", 1}}}}, "failed", "the tests failed"},
      {{{"blocked", {{{"cmd", "edit b.txt"}, {"reason", "Scope lock: not in the approved plan"}}}}, {"test", {{"ran", false}}}},
       "failed", "the Danger wall held back edit b.txt: Scope lock: not in the approved plan"},
      {{{"blocked", {{{"cmd", "pytest"}, {"reason", "Refused: deletes files (test command)"}}}}, {"test", {{"ran", false}}}},
       "failed", "the Danger wall held back pytest: Refused: deletes files (test command)"},
      {{{"blocked", {{{"cmd", "pytest"}, {"reason", "You asked to approve every step (test command)"}}}}},
       "waiting_you", ""},
  };
  for (const auto& c : cases) {
    id = executed(R"(replace "b" with "B" in a.txt)", {{"a.txt", "abc"}});
    auto [apply, payload] = next("apply");
    EXPECT_EQ(payload["edits"], Json::parse(R"([{"path": "a.txt", "content": "aBc"}])"));
    // Each task turns abc into aBc; a test failure, or a held-back step with a Refused or Scope
    // lock reason, fails it with that reason, while a test command held back only for approval
    // leaves it waiting with no error.
    event(apply, "applied", c.applied);
    EXPECT_EQ(info(id).State, c.state) << c.applied;
    EXPECT_EQ(info(id).Error, c.error) << c.applied;
  }
  // The held-back test command comes back in allow_once and not as a command.
  post(id, "approve");
  // id still names the last task of the loop, the one left waiting_you, so the approve above is
  // what queued this apply job.
  auto [again, againPayload] = next("apply");
  EXPECT_EQ(againPayload["commands"], Json::array());
  EXPECT_EQ(againPayload["allow_once"], Json({"pytest"}));

  // An error event fails the task; one from an undo job leaves it as it was.
  id = planned(R"(replace "a" with "b" in a.txt)", {"a.txt"});
  post(id, "approve");
  auto [execute, payload] = next("execute");
  event(execute, "error", {{"message", "refused a.txt: secret file"}});
  EXPECT_EQ(info(id).State, "failed");
  // The error event's message becomes the task's Error as given.
  EXPECT_EQ(info(id).Error, "refused a.txt: secret file");
  post(id, "undo");
  auto [undo, undoPayload] = next("undo");
  event(undo, "error", {{"message", "nothing to undo on this computer for this task"}});
  EXPECT_EQ(info(id).State, "failed");
  // The undo job's error is only logged as an event prefixed Error:, keeping the earlier state and
  // error.
  EXPECT_EQ(info(id).Error, "refused a.txt: secret file");
  EXPECT_EQ(texts(id).back(), "Error: nothing to undo on this computer for this task");
}

TEST_F(Planner, CancelAndThePage) {
  int64_t id = planned(R"(replace "a" with "b" in a.txt)", {"a.txt"});
  // The task's HTML page is served on the service's port and offers a form whose POST does what
  // the API's approve does.
  httplib::Client page("127.0.0.1", svc.port());
  auto res = page.Get("/tasks/" + std::to_string(id));
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("action=\"/tasks/" + std::to_string(id) + "/approve\""), std::string::npos);
  EXPECT_NE(res->body.find("Approve plan"), std::string::npos);
  // The prompt is HTML-escaped on the page, so its quotes appear as &quot;.
  EXPECT_NE(res->body.find("replace &quot;a&quot; with &quot;b&quot; in a.txt"), std::string::npos);

  // The page's button does what the approve request does.
  res = page.Post("/tasks/" + std::to_string(id) + "/approve", "", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  // A successful form post answers with a 303 redirect.
  EXPECT_EQ(res->status, 303);
  next("execute");
  EXPECT_EQ(info(id).State, "running");
  // Only known actions are routed; delete is not one and answers 404.
  EXPECT_EQ(page.Post("/tasks/" + std::to_string(id) + "/delete", "", "text/plain")->status, 404);

  post(id, "cancel");
  // Cancelling a running task queues a cancel job for the agent and sets the state at once, before
  // the agent confirms.
  auto [cancel, payload] = next("cancel");
  EXPECT_EQ(cancel.TaskID, id);
  EXPECT_EQ(info(id).State, "cancelled");
  event(cancel, "cancelled", Json::object());
  post(id, "cancel");  // an ended task stays as it is
  // The second cancel queued no job.
  EXPECT_TRUE(api.Next(0)->empty());
  EXPECT_EQ(info(id).State, "cancelled");
}

}  // namespace
}  // namespace hv
