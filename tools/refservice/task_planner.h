#pragma once
// The reference service's planner: a few fixed rules that turn a task text into real
// jobs, so that a task typed at the command line runs on this machine from plan to undo.
// It exists to take the program through every path of a task, not to be clever.
//
// The task text holds instructions; other words are ignored. Texts are in double quotes
// (\" \\ \n \t inside them); keywords in any letter case; a path may end with , ; or .
//   replace "OLD" with "NEW" in PATH   every OLD in the file becomes NEW
//   create PATH with "TEXT"           the file gets TEXT (made or overwritten)
//   append "TEXT" to PATH             TEXT is added at the end of the file
//   run "COMMAND"                     the command runs after the edits (a risky step)
//
// The test command is a line "test: COMMAND" in the project's rules (.halvergan/rules.md
// or the personal rules), else guessed from the project's files: package.json gives
// "npm test", go.mod "go test ./...", Cargo.toml "cargo test", and a file test_*.py
// "python3 -m unittest". Without any, no tests run.
//
// The course of a task (states as the task command shows them):
//   created        context job                                   "planning"
//   "context"      the plan; no instruction, or a replace/append   "awaiting_approval"
//                  of a file the project lacks: "needs_info"
//   approve        execute job with the plan's files              "running"
//   "files"        one apply job: the edits worked out on the files as sent, the run
//                  commands, the test command; an OLD the file lacks: "failed"
//   "applied"      blocked commands (or test command) that can be approved:
//                  "waiting_you"; approve then sends an apply job with only those
//                  commands and all of them in allow_once. A blocked edit or a refused
//                  command: "failed". Tests that fail: "failed". Otherwise "done".
//   "error"        "failed" with the message (an undo job's error only adds an event)
//   cancel         cancel job, "cancelled"
//   undo           undo job; "undone" event: "undone"
// Every job sent costs 0.25 credits; the estimate counts context, execute, one apply and
// one more apply for each risky step.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ref_service.h"

namespace hv::ref {

// One instruction of a task text.
struct Instruction {
  enum class Kind { Replace, Create, Append, Run };
  Kind kind = Kind::Run;
  std::string path;  // not for Run
  std::string from;  // Replace: the text to find
  std::string text;  // Replace: the new text; Create, Append: the content; Run: the command
};

// The instructions of a task text, in order.
std::vector<Instruction> parseInstructions(const std::string& taskText);

// The project's test command from its rules and file list, or "".
std::string testCommandFor(const std::string& rules, const std::vector<std::string>& tree);

class TaskPlanner : public Planner {
 public:
  void taskCreated(RefService& svc, const Task& task) override;
  void taskApproved(RefService& svc, const Task& task) override;
  void taskCancelled(RefService& svc, const Task& task) override;
  void undoRequested(RefService& svc, const Task& task) override;
  void jobEvent(RefService& svc, const JobEvent& event) override;

 private:
  struct Work {
    std::string folder;
    std::vector<Instruction> steps;
    std::vector<std::string> files;    // the plan's files, in order
    std::vector<std::string> creates;  // those the project does not have yet
    std::string test;
    int jobs = 0;                      // jobs sent, for the credits
    Json heldBack = Json::array();     // blocked entries waiting for the user
    std::map<int64_t, std::string> jobKinds;
  };

  int64_t send(RefService& svc, Work& w, int64_t taskID, const std::string& kind, Json payload);
  void plan(RefService& svc, Work& w, const Task& task, const Json& context);
  void applyEdits(RefService& svc, Work& w, int64_t taskID, const Json& files);
  void applied(RefService& svc, Work& w, int64_t taskID, const Json& data);
  void finish(RefService& svc, int64_t taskID, const std::string& state, const std::string& error);

  std::mutex mu_;  // taken before the service's own lock, never inside it
  std::map<int64_t, Work> work_;
};

}  // namespace hv::ref
