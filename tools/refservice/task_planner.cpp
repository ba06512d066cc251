/*
 * Turns a task's text into a sequence of jobs and moves the task through its states as each job's
 * events come back. taskCreated parses the instructions and sends a context job. The context event
 * feeds plan, which checks paths against the project listing and publishes the plan. Approval
 * sends an execute job, whose files event feeds applyEdits; that works out the new contents and
 * sends an apply job, and the applied event either ends the task or parks blocked commands for a
 * second approval. Per-task state lives in work_ keyed by task ID, each public entry point holds
 * mu_ while using it, and job IDs are stored with their kind so events can be matched to the job
 * behind them.
 */
#include "task_planner.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace hv::ref {

namespace {

// Flat price per job: plan multiplies it for the estimate and applied for the credits used.
constexpr double kCreditsPerJob = 0.25;

std::string lower(std::string s) {
  // The cast through unsigned char keeps bytes above 127 from reaching tolower as negative values,
  // which it does not accept.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Only ASCII whitespace counts; it splits tokens and trims rule lines.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return s.substr(b, e - b);
}

struct Token {
  bool quoted = false;
  std::string text;
};

// Splits on whitespace, but a double-quoted run stays one token with its quotes dropped; inside it
// a backslash turns n and t into newline and tab, and any other escaped character stands for
// itself. For example, append "a\nb" to x.txt gives bare append, quoted a-newline-b, bare to and
// bare x.txt.
std::vector<Token> tokens(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    if (isSpace(s[i])) {
      ++i;
    } else if (s[i] == '"') {
      // An unterminated quote takes the rest of the text; i then ends one past the size, which
      // still ends the outer loop.
      Token t{true, ""};
      for (++i; i < s.size() && s[i] != '"'; ++i) {
        // A backslash as the very last character has nothing to escape and is kept as is.
        if (s[i] == '\\' && i + 1 < s.size()) {
          char c = s[++i];
          t.text += c == 'n' ? '\n' : c == 't' ? '\t' : c;
        } else {
          t.text += s[i];
        }
      }
      ++i;  // the closing quote, when there is one
      out.push_back(std::move(t));
    } else {
      // A quote also ends a bare word, so x"y" gives bare x followed by quoted y.
      Token t{false, ""};
      while (i < s.size() && !isSpace(s[i]) && s[i] != '"') t.text += s[i++];
      out.push_back(std::move(t));
    }
  }
  return out;
}

// Strips any run of trailing commas, semicolons and periods, so "src/a.c," names src/a.c; a word
// made only of these becomes empty, which bare() rejects.
std::string pathWord(std::string word) {
  while (!word.empty() && (word.back() == ',' || word.back() == ';' || word.back() == '.')) word.pop_back();
  return word;
}

// A missing key or a non-string value gives an empty string, so callers need not check the JSON
// shape.
std::string text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A missing key or a non-number value gives 0.
int64_t number(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<int64_t>() : 0;
}

// plural(1, "file") gives 1 file; plural(0, "file") gives 0 files.
std::string plural(size_t n, const std::string& word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string join(const std::vector<std::string>& items, const std::string& sep) {
  std::string out;
  for (const auto& item : items) out += (out.empty() ? "" : sep) + item;
  return out;
}

// The states in which a task is over: only error and undone events still act on a task in one of
// them, and cancel does nothing.
bool isEndState(const std::string& state) {
  return state == "done" || state == "failed" || state == "undone" || state == "stopped" || state == "cancelled" ||
         state == "needs_info";
}

// A blocked entry that the user can approve: a command, not an edit and not a refusal.
bool approvable(const Json& entry) {
  std::string cmd = text(entry, "cmd"), reason = text(entry, "reason");
  // An entry that fails these tests makes applied fail the task instead of waiting for the user.
  return !cmd.starts_with("edit ") && !cmd.starts_with("empty ") && !reason.starts_with("Refused: ");
}

}  // namespace

// Scans tokens left to right, trying the four patterns at each position; a match skips the tokens
// it used, otherwise the scan moves one token on, so other words are ignored. Keywords must be
// bare and texts quoted: replace "a" with "b" in f.txt. gives a Replace of a by b in f.txt, while
// replace a with b matches nothing.
std::vector<Instruction> parseInstructions(const std::string& taskText) {
  std::vector<Token> t = tokens(taskText);
  auto word = [&](size_t i, const char* w) { return i < t.size() && !t[i].quoted && lower(t[i].text) == w; };
  auto quote = [&](size_t i) { return i < t.size() && t[i].quoted; };
  auto bare = [&](size_t i) { return i < t.size() && !t[i].quoted && !pathWord(t[i].text).empty(); };
  std::vector<Instruction> out;
  for (size_t i = 0; i < t.size(); ++i) {
    using K = Instruction::Kind;
    if (word(i, "replace") && quote(i + 1) && word(i + 2, "with") && quote(i + 3) && word(i + 4, "in") && bare(i + 5)) {
      out.push_back({K::Replace, pathWord(t[i + 5].text), t[i + 1].text, t[i + 3].text});
      // Adding 5 here and the loop's ++i moves past all six tokens of the pattern.
      i += 5;
    } else if (word(i, "create") && bare(i + 1) && word(i + 2, "with") && quote(i + 3)) {
      out.push_back({K::Create, pathWord(t[i + 1].text), "", t[i + 3].text});
      i += 3;
    } else if (word(i, "append") && quote(i + 1) && word(i + 2, "to") && bare(i + 3)) {
      out.push_back({K::Append, pathWord(t[i + 3].text), "", t[i + 1].text});
      i += 3;
    } else if (word(i, "run") && quote(i + 1)) {
      out.push_back({K::Run, "", "", t[i + 1].text});
      i += 1;
    }
  }
  return out;
}

std::string testCommandFor(const std::string& rules, const std::vector<std::string>& tree) {
  size_t start = 0;
  // Reads line by line, and the first line whose trimmed start is test: in any case wins, so
  // "Test: npm run check" gives npm run check. The <= lets a final line without a newline be read,
  // and the break stops after it.
  while (start <= rules.size()) {
    size_t end = rules.find('\n', start);
    std::string line = trim(rules.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (lower(line).starts_with("test:")) return trim(line.substr(5));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Each name must equal a whole entry of the tree, so a nested path such as web/package.json does
  // not count; the first match in this order decides.
  auto has = [&](const std::string& name) { return std::find(tree.begin(), tree.end(), name) != tree.end(); };
  if (has("package.json")) return "npm test";
  if (has("go.mod")) return "go test ./...";
  if (has("Cargo.toml")) return "cargo test";
  for (const auto& p : tree) {
    // With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole entry is the name.
    std::string name = p.substr(p.rfind('/') + 1);
    if (name.starts_with("test_") && name.ends_with(".py")) return "python3 -m unittest";
  }
  return "";
}

// ---- The course of a task ------------------------------------------------------

int64_t TaskPlanner::send(RefService& svc, Work& w, int64_t taskID, const std::string& kind, Json payload) {
  // The kind is stored under the job's ID so jobEvent can tell which job an event came from, and
  // the count feeds the credits used.
  int64_t id = svc.queueJob(kind, std::move(payload), taskID);
  w.jobKinds[id] = kind;
  ++w.jobs;
  return id;
}

void TaskPlanner::finish(RefService& svc, int64_t taskID, const std::string& state, const std::string& error) {
  svc.updateTask(taskID, [&](Task& t) {
    t.state = state;
    t.error = error;
  });
}

void TaskPlanner::taskCreated(RefService& svc, const Task& task) {
  std::lock_guard lock(mu_);
  // Steps are parsed now and kept, so plan can check their paths once the context job reports the
  // project's tree.
  Work& w = work_[task.id];
  w.folder = task.folder;
  w.steps = parseInstructions(task.prompt);
  svc.updateTask(task.id, [](Task& t) { t.state = "planning"; });
  svc.addTaskEvent(task.id, "status", "Reading the project");
  send(svc, w, task.id, "context", Json{{"folder", task.folder}, {"prompt", task.prompt}});
}

// Runs on the context event. A create may name any path, but a replace or append of a path missing
// from the tree stops with needs_info. Each file is listed once, in order of first mention, and
// those not in the tree also go into creates.
void TaskPlanner::plan(RefService& svc, Work& w, const Task& task, const Json& context) {
  std::vector<std::string> tree;
  if (auto it = context.find("tree"); it != context.end() && it->is_array()) {
    for (const auto& p : *it) {
      if (p.is_string()) tree.push_back(p.get<std::string>());
    }
  }
  auto inTree = [&](const std::string& p) { return std::find(tree.begin(), tree.end(), p) != tree.end(); };
  if (w.steps.empty()) {
    return finish(svc, task.id, "needs_info",
                  "Say what to change, for example: replace \"old\" with \"new\" in FILE");
  }
  w.test = testCommandFor(text(context, "rules"), tree);

  Json steps = Json::array(), files = Json::array(), risky = Json::array();
  std::vector<std::string> runs;
  for (const auto& s : w.steps) {
    using K = Instruction::Kind;
    if (s.kind == K::Run) {
      runs.push_back(s.text);
      steps.push_back("Run " + s.text);
      risky.push_back(Json{{"detail", "Run " + s.text + " (the Danger wall may ask you first)"}});
      continue;
    }
    if (s.kind != K::Create && !inTree(s.path)) {
      return finish(svc, task.id, "needs_info", s.path + " is not in the project");
    }
    if (s.kind == K::Replace) steps.push_back("Replace " + quoted(s.from) + " with " + quoted(s.text) + " in " + s.path);
    if (s.kind == K::Create) steps.push_back("Write " + s.path);
    if (s.kind == K::Append) steps.push_back("Add to the end of " + s.path);
    if (std::find(w.files.begin(), w.files.end(), s.path) == w.files.end()) {
      // A create of a file that already exists counts as an edit.
      bool creates = !inTree(s.path);
      w.files.push_back(s.path);
      if (creates) w.creates.push_back(s.path);
      files.push_back(Json{{"path", s.path}, {"action", creates ? "create" : "edit"}});
    }
  }
  // Reached when every instruction is a run.
  if (w.files.empty()) return finish(svc, task.id, "needs_info", "The task changes no file: say which file to change");
  if (!w.test.empty()) steps.push_back("Run the tests: " + w.test);

  std::string summary = "Change " + join(w.files, ", ");
  if (!runs.empty()) summary += ", then run " + plural(runs.size(), "command");
  if (!w.test.empty()) summary += " and test";
  // Two run steps give 0.25 * (3 + 2) = 1.25 credits.
  double est = kCreditsPerJob * static_cast<double>(3 + risky.size());
  Json planJson = {{"summary", summary}, {"steps", steps}, {"files", files}, {"risky", risky}};
  svc.updateTask(task.id, [&](Task& t) {
    t.plan = planJson;
    t.est = est;
    t.state = "awaiting_approval";
  });
  svc.addTaskEvent(task.id, "plan", "Planned " + plural(steps.size(), "step") + ": waiting for your approval");
}

// The task's state tells which approval this is: the plan's, which starts execution, or the answer
// to held-back commands, which resends them. Any other state, or a task with no Work entry, does
// nothing.
void TaskPlanner::taskApproved(RefService& svc, const Task& task) {
  std::lock_guard lock(mu_);
  auto it = work_.find(task.id);
  if (it == work_.end()) return;
  Work& w = it->second;
  if (task.state == "awaiting_approval") {
    svc.updateTask(task.id, [](Task& t) { t.state = "running"; });
    svc.addTaskEvent(task.id, "status", "Plan approved: saving a checkpoint");
    send(svc, w, task.id, "execute",
         Json{{"folder", w.folder}, {"files", w.files}, {"creates", w.creates}, {"test_command", w.test}});
    return;
  }
  if (task.state != "waiting_you") return;
  Json commands = Json::array(), allowOnce = Json::array();
  for (const auto& entry : w.heldBack) {
    std::string cmd = text(entry, "cmd");
    // Every held-back command goes into allow_once, the test command included, so the rerun is not
    // blocked again.
    allowOnce.push_back(cmd);
    // The test command is run by the agent at the end, not as one of the commands.
    if (!(cmd == w.test && text(entry, "reason").ends_with(" (test command)"))) {
      commands.push_back(Json{{"cmd", cmd}, {"why", "you allowed it"}});
    }
    svc.addTaskEvent(task.id, "status", "You allowed once: " + cmd);
  }
  // Cleared so a later approval cannot resend the same commands.
  w.heldBack = Json::array();
  svc.updateTask(task.id, [](Task& t) { t.state = "running"; });
  // Edits are empty: this apply carries only the allowed commands and the test command.
  send(svc, w, task.id, "apply",
       Json{{"folder", w.folder},
            {"edits", Json::array()},
            {"commands", commands},
            {"test_command", w.test},
            {"allow_once", allowOnce}});
}

void TaskPlanner::taskCancelled(RefService& svc, const Task& task) {
  std::lock_guard lock(mu_);
  // Judged on the caller's snapshot of the task; a task already over gets no cancel job.
  if (isEndState(task.state)) return;
  // Queued directly rather than through send, so it has no recorded kind and is not counted in
  // jobs.
  svc.queueJob("cancel", nullptr, task.id);
  finish(svc, task.id, "cancelled", "");
  svc.addTaskEvent(task.id, "status", "Cancelled");
}

void TaskPlanner::undoRequested(RefService& svc, const Task& task) {
  std::lock_guard lock(mu_);
  // operator[] lets undo work for a task this planner has no entry for; the folder then comes from
  // the task.
  Work& w = work_[task.id];
  if (w.folder.empty()) w.folder = task.folder;
  // Recorded as undo but not counted in jobs; jobEvent uses the kind so that a failed undo does
  // not fail the task.
  w.jobKinds[svc.queueJob("undo", nullptr, task.id)] = "undo";
  svc.addTaskEvent(task.id, "status", "Undo requested");
}

// Starts from the contents the execute job sent for the plan's files and replays the steps in task
// order, so a later step sees earlier results: create then append on one file gives the created
// text plus the appended text. A replace on a file with no content, or whose text is empty or
// missing, fails the task before any apply job is sent.
void TaskPlanner::applyEdits(RefService& svc, Work& w, int64_t taskID, const Json& files) {
  std::map<std::string, std::string> content;
  for (const auto& p : w.files) {
    auto it = files.is_object() ? files.find(p) : files.end();
    if (it != files.end() && it->is_string()) content[p] = it->get<std::string>();
  }
  Json commands = Json::array();
  for (const auto& s : w.steps) {
    using K = Instruction::Kind;
    if (s.kind == K::Run) {
      commands.push_back(Json{{"cmd", s.text}, {"why", "asked for in the task"}});
    } else if (s.kind == K::Create) {
      content[s.path] = s.text;
    } else if (s.kind == K::Append) {
      content[s.path] += s.text;
    } else {
      auto it = content.find(s.path);
      if (it == content.end() || it->second.find(s.from) == std::string::npos || s.from.empty()) {
        return finish(svc, taskID, "failed", "could not find " + quoted(s.from) + " in " + s.path);
      }
      std::string out;
      size_t at = 0, hit;
      // Searching resumes after each inserted text, so new text is never searched again: replacing
      // a with ab in aa gives abab.
      while ((hit = it->second.find(s.from, at)) != std::string::npos) {
        out += it->second.substr(at, hit - at) + s.text;
        at = hit + s.from.size();
      }
      it->second = out + it->second.substr(at);
    }
  }
  Json edits = Json::array();
  for (const auto& p : w.files) edits.push_back(Json{{"path", p}, {"content", content[p]}});
  svc.addTaskEvent(taskID, "status", "Writing " + plural(edits.size(), "file"));
  send(svc, w, taskID, "apply",
       Json{{"folder", w.folder},
            {"edits", edits},
            {"commands", commands},
            {"test_command", w.test},
            {"allow_once", Json::array()}});
}

// Reports changes, held-back entries and the test result as events first, then picks the end: an
// entry that cannot be approved fails the task, other blocked entries park it in waiting_you,
// failing tests fail it, and otherwise it is done.
void TaskPlanner::applied(RefService& svc, Work& w, int64_t taskID, const Json& data) {
  if (auto it = data.find("changed"); it != data.end() && it->is_array()) {
    for (const auto& c : *it) {
      svc.addTaskEvent(taskID, "changed",
                       "Changed " + text(c, "path") + " (+" + std::to_string(number(c, "added")) + " -" +
                           std::to_string(number(c, "removed")) + ")");
    }
  }
  Json blocked = Json::array();
  if (auto it = data.find("blocked"); it != data.end() && it->is_array()) blocked = *it;
  for (const auto& b : blocked) {
    svc.addTaskEvent(taskID, "blocked", "Held back: " + text(b, "cmd") + " (" + text(b, "reason") + ")");
  }
  Json test = data.value("test", Json::object());
  // ran is false when test is missing or not an object, so no test event and no test failure
  // follow.
  bool ran = test.is_object() && test.value("ran", false);
  bool passed = ran && test.value("ok", false);
  if (ran) {
    svc.addTaskEvent(taskID, "test",
                     passed ? "Tests passed: " + w.test
                            : "Tests failed (exit code " + std::to_string(number(test, "code")) + "): " + w.test);
  }
  if (!blocked.empty()) {
    for (const auto& b : blocked) {
      if (!approvable(b)) {
        return finish(svc, taskID, "failed",
                      "the Danger wall held back " + text(b, "cmd") + ": " + text(b, "reason"));
      }
    }
    // Kept for taskApproved; while commands wait, this round's test result does not fail the task.
    w.heldBack = blocked;
    svc.updateTask(taskID, [](Task& t) { t.state = "waiting_you"; });
    svc.addTaskEvent(taskID, "status", "Waiting for your answer on the task page");
    return;
  }
  if (ran && !passed) return finish(svc, taskID, "failed", "the tests failed");
  // Counts every job sent through send for this task: context, execute and one apply give 0.75.
  double used = kCreditsPerJob * w.jobs;
  svc.updateTask(taskID, [&](Task& t) {
    t.state = "done";
    t.used = used;
  });
}

void TaskPlanner::jobEvent(RefService& svc, const JobEvent& event) {
  std::lock_guard lock(mu_);
  auto it = work_.find(event.taskID);
  auto task = svc.task(event.taskID);
  // Events for a task with no Work entry, or one the service no longer knows, are dropped.
  if (it == work_.end() || !task) return;
  Work& w = it->second;
  // An event from a job this planner did not record, such as cancel, gets an empty kind.
  std::string jobKind = w.jobKinds.count(event.jobID) ? w.jobKinds[event.jobID] : "";
  const Json& d = event.data;
  if (event.kind == "error") {
    svc.addTaskEvent(task->id, "error", "Error: " + text(d, "message"));
    // An undo that fails leaves the task as it was; it can be asked again.
    if (jobKind != "undo" && !isEndState(task->state)) finish(svc, task->id, "failed", text(d, "message"));
    return;
  }
  if (event.kind == "undone") {
    svc.addTaskEvent(task->id, "undone",
                     "Put back " + plural(static_cast<size_t>(number(d, "restored")), "file") + ", removed " +
                         plural(static_cast<size_t>(number(d, "removed")), "new file"));
    finish(svc, task->id, "undone", "");
    return;
  }
  // The rest moves a task that is still under way.
  if (isEndState(task->state)) return;
  // Only a task still planning is planned, so a repeated context event does not plan again.
  if (event.kind == "context" && task->state == "planning") {
    size_t listed = d.contains("tree") && d["tree"].is_array() ? d["tree"].size() : 0;
    size_t read = d.contains("files") && d["files"].is_object() ? d["files"].size() : 0;
    svc.addTaskEvent(task->id, "context",
                     "Read " + plural(read, "file") + " of the project (" + std::to_string(listed) + " listed)");
    plan(svc, w, *task, d);
  } else if (event.kind == "checkpoint") {
    svc.addTaskEvent(task->id, "checkpoint",
                     "Saved a checkpoint of " + plural(static_cast<size_t>(number(d, "saved")), "file"));
  } else if (event.kind == "files" && jobKind == "execute") {
    applyEdits(svc, w, task->id, d.value("files", Json::object()));
  } else if (event.kind == "applied") {
    applied(svc, w, task->id, d);
  }
}

}  // namespace hv::ref
