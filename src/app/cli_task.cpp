/*
 * Starts a task on the service for the allowed folder that holds the working directory. It then
 * polls every 2 s, printing events newer than a cursor, until a final state. The first time the
 * task awaits approval, the plan is printed; --yes approves it only if it has no risky steps, and
 * otherwise the user's answer approves or cancels it. TaskHooks replace the sleep and the
 * transport, and the plan readers accept plans of any JSON shape.
 */
#include "app/cli_task.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <thread>

#include "common/json.h"
#include "common/paths.h"
#include "common/text.h"
#include "config/config.h"
#include "config/folders.h"
#include "jobs/quoted_text.h"
#include "wall/path_guard.h"
#include "wall/trim.h"

namespace hv {

namespace {

constexpr std::chrono::milliseconds kPollInterval{2000};

struct TaskOptions {
  bool yes = false;
  std::string mode = "auto";
  std::string prompt;
};

// Flags may appear anywhere, and all other words join with single spaces into the prompt: {fix,
// -y, the, test} gives yes and the prompt "fix the test". A --model with nothing after it leaves
// the mode auto.
TaskOptions readOptions(const Args& args) {
  TaskOptions opts;
  std::string words;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-y" || a == "--yes") {
      opts.yes = true;
    } else if (a == "--model") {
      if (i + 1 < args.size()) opts.mode = args[++i];
    } else {
      if (!words.empty()) words += ' ';
      words += a;
    }
  }
  opts.prompt = std::string(wall::trimSpace(words));
  return opts;
}

std::string format(const char* pattern, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, pattern, value);
  return buf;
}

// A plan value as plain text: texts unchanged, numbers in their shortest form, true or
// false; nothing for a missing or null value, compact JSON for lists and objects.
std::string plain(const json::Json* v) {
  if (!v || v->is_null()) return "";
  if (v->is_string()) return v->get<std::string>();
  if (v->is_boolean()) return v->get<bool>() ? "true" : "false";
  // is_number_integer is also true for unsigned values, so the unsigned test comes first and large
  // values print without wrapping.
  if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  if (v->is_number_float()) {
    char buf[64];
    // to_chars without a precision gives the shortest text that reads back the same, so 0.1 prints
    // as 0.1.
    auto r = std::to_chars(buf, buf + sizeof buf, v->get<double>());
    return std::string(buf, r.ptr);
  }
  return json::compact(*v);
}

const json::Json* planMember(const json::Json& plan, std::string_view key) {
  // A plan that is not an object yields null for every key, so each of its parts prints as empty
  // text.
  return plan.is_object() ? json::member(plan, key) : nullptr;
}

bool hasRiskySteps(const json::Json& plan) {
  const json::Json* risky = planMember(plan, "risky");
  return risky && risky->is_array() && !risky->empty();
}

// The allowed folder, as stored, that the working directory lies in; the last match wins.
Result<std::string> chooseFolder(const std::vector<std::string>& folders) {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return fail("cannot read the working folder: " + ec.message());
  std::string here = pathText(cwd);
  std::string chosen;
  for (const auto& entry : folders) {
    // Every entry is checked and a later match replaces an earlier one: with /a listed before
    // /a/b, working in /a/b/c chooses /a/b, and in the reverse order it chooses /a.
    if (inside(cleanFolder(entry), here)) chosen = entry;
  }
  if (chosen.empty()) return fail("this folder is not allowed yet. Run: halvergan allow " + here);
  return chosen;
}

std::string taskPath(int64_t id, const char* action) {
  return "/v1/agent/task/" + std::to_string(id) + "/" + action;
}

bool isFinalState(const std::string& state) {
  // done is left out because it is handled before this check, with the credits and the undo hint.
  return state == "failed" || state == "undone" || state == "stopped" || state == "cancelled" || state == "needs_info";
}

}  // namespace

void printPlan(const TaskInfo& info, std::ostream& out) {
  const json::Json& plan = info.Plan;
  out << "\nPLAN: " << plain(planMember(plan, "summary")) << "\n";
  if (const json::Json* steps = planMember(plan, "steps"); steps && steps->is_array()) {
    size_t n = 0;
    for (const auto& step : *steps) out << "  " << ++n << ". " << plain(&step) << "\n";
  }
  out << "Files it may touch:\n";
  if (const json::Json* files = planMember(plan, "files"); files && files->is_array()) {
    for (const auto& f : *files) {
      if (!f.is_object()) continue;
      out << "  " << plain(json::member(f, "path")) << " (" << plain(json::member(f, "action")) << ")\n";
    }
  }
  if (hasRiskySteps(plan)) {
    out << "Risky steps it may ask about:\n";
    for (const auto& r : *planMember(plan, "risky")) {
      if (r.is_object()) out << "  " << plain(json::member(r, "detail")) << "\n";
    }
  }
  out << format("Estimated cost: about %.1f credits", info.Est) << "\n";
}

Status cliTask(const Args& args, Io io, const TaskHooks& hooks) {
  TaskOptions opts = readOptions(args);
  if (opts.prompt.empty()) return fail("describe the task, for example: halvergan task \"fix the failing test\"");
  auto cfg = loadConfig();
  if (!cfg) return std::unexpected(cfg.error());
  std::string token = cfg->GetToken();
  if (token.empty()) return fail("this computer is not linked yet. Run: halvergan link");
  auto folder = chooseFolder(cfg->Folders);
  if (!folder) return std::unexpected(folder.error());

  // Without any input the plan could only be approved unseen; a task is not even started.
  if (!opts.yes && !io.inputPresent) {
    return fail("no console to ask in; run halvergan from a terminal, or pass --yes");
  }

  API api = NewAPI(cfg->Server, token, "", hooks.transport);
  json::Json request = {{"folder", *folder}, {"mode", opts.mode}, {"prompt", opts.prompt}};
  TaskCreated created;
  if (auto s = api.call("POST", "/v1/agent/task", &request, created); !s) return s;
  io.out << "Task started: " << created.URL << "\n"
         << "(The Halvergan app or `halvergan agent` must be running on this computer to do the work.)\n"
         << std::flush;

  const json::Json empty = json::Json::object();
  // cursor holds the id of the last printed event, so each poll asks only for newer ones.
  int64_t cursor = 0;
  // Approval is handled once; later polls that still show awaiting_approval only wait.
  bool approvalHandled = false;
  for (;;) {
    TaskInfo info;
    std::string path = "/v1/agent/task/" + std::to_string(created.ID) + "?after=" + std::to_string(cursor);
    if (auto s = api.call("GET", path, nullptr, info); !s) return s;
    for (const auto& ev : info.Events) {
      io.out << "  - " << ev.Text << "\n";
      cursor = ev.ID;
    }
    if (info.State == "done") {
      io.out << format("Done. Used %.2f credits.", info.Used) << " Undo within 7 days with: halvergan undo "
             << created.ID << "\n";
      return ok();
    }
    if (isFinalState(info.State)) {
      io.out << "Finished with state " << quotedText(info.State) << ". " << info.Error << "\nSee " << info.URL << "\n";
      return ok();
    }
    // This notice repeats on every poll for as long as the state lasts.
    if (info.State == "waiting_you") {
      io.out << "The danger wall needs your answer. Open: " << info.URL << "\n";
    } else if (info.State == "awaiting_approval" && !approvalHandled) {
      approvalHandled = true;
      printPlan(info, io.out);
      if (opts.yes) {
        if (hasRiskySteps(info.Plan)) {
          // The command returns here without cancelling the task.
          return fail("--yes only approves plans without risky steps. Approve this one in the dashboard");
        }
      } else {
        io.out << "\nApprove this plan? [Enter = yes, n = no] " << std::flush;
        std::string answer;
        std::getline(io.in, answer);  // an input that has ended approves, like Enter
        // Only an answer that starts with n after trimming and lower-casing, such as No, cancels;
        // anything else, blank included, approves.
        if (lowerUnicode(wall::trimSpace(answer)).starts_with("n")) {
          (void)api.call("POST", taskPath(created.ID, "cancel"), &empty);
          io.out << "Cancelled. Nothing was changed.\n";
          return ok();
        }
      }
      // Reached both after --yes and after an approving answer; a failed approval ends the command
      // with that error.
      if (auto s = api.call("POST", taskPath(created.ID, "approve"), &empty); !s) return s;
    }
    io.out << std::flush;
    if (hooks.sleep) {
      hooks.sleep(kPollInterval);
    } else {
      std::this_thread::sleep_for(kPollInterval);
    }
  }
}

Status cliTask(const Args& args, Io io) { return cliTask(args, io, TaskHooks{}); }

}  // namespace hv
