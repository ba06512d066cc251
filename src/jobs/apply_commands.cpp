/*
 * Runs the command phase of an apply job after its edits. Each planned command is judged by the
 * command guard and is then run, held for the user or refused. The project's test command runs
 * when nothing was held, and the outcome is reported as an "applied" event. Output sent back is
 * redacted, with its markers stored among the task's, and shortened. doApply decodes the payload,
 * applies the edits and hands their result to this phase.
 */
#include <string>

#include "common/json.h"
#include "jobs/apply_job.h"
#include "jobs/quoted_text.h"
#include "jobs/tail_text.h"
#include "jobs/task_cancel_entry.h"
#include "wall/command_guard.h"
#include "wall/redaction.h"
#include "wall/risky_change.h"

namespace hv {

namespace {

constexpr size_t kCommandOutputShown = 2000;
constexpr size_t kTestOutputShown = 12000;
// The path guard refuses an empty path, so no file's markers are kept under it.
const std::string kOutputMarkers;

json::OrderedJson blockedJson(const std::vector<BlockedEntry>& blocked) {
  // Null rather than an empty array when nothing was held; changedJson does the same.
  if (blocked.empty()) return nullptr;
  json::OrderedJson list = json::OrderedJson::array();
  for (const auto& b : blocked) {
    json::OrderedJson entry = json::OrderedJson::object();
    entry["cmd"] = json::text(b.cmd);
    entry["reason"] = json::text(b.reason);
    list.push_back(std::move(entry));
  }
  return list;
}

json::OrderedJson changedJson(const std::vector<change>& changed) {
  if (changed.empty()) return nullptr;
  json::OrderedJson list = json::OrderedJson::array();
  for (const auto& c : changed) {
    json::OrderedJson record = json::OrderedJson::object();
    record["path"] = json::text(c.Path);
    record["added"] = c.Added;
    record["removed"] = c.Removed;
    list.push_back(std::move(record));
  }
  return list;
}

// What programs printed leaves only redacted, whole before it is shortened so that no
// secret is cut into a piece the patterns no longer know. The markers are kept with the
// task's under a name that no file can have.
std::string sendableOutput(Worker& w, const Job& job, std::string_view output, size_t shown) {
  MarkerMap* markers = nullptr;
  {
    std::lock_guard lock(w.mu);
    // operator[] creates the task's entry and the output's marker map on first use, so later
    // outputs of the same task share one map.
    markers = &w.redact[job.TaskID][kOutputMarkers];
  }
  return tailText(RedactOutput(output, *markers), shown);
}

}  // namespace

Status runCommandPhase(Worker& w, const Job& job, const ApplyPayload& p, EditsDone done, const WallSettings& ws,
                       const CommandLimits& limits) {
  Cancellation ctx;
  TaskCancelEntry entry(w, job.TaskID, ctx);

  std::string controlling;
  for (const change& c : done.changed) {
    // Only the first changed path that controls commands is named in the reason.
    if (ControlsCommands(c.Path)) {
      controlling = c.Path;
      break;
    }
  }
  const AllowOnce allowOnce(p.AllowOnce.begin(), p.AllowOnce.end());
  // The guard's answer, held back when this task's edits changed what an allowed
  // command would do.
  auto judge = [&](const std::string& line) {
    CommandCheck c = CheckCommand(line, allowOnce, ws, done.root);
    // A line the user allowed once keeps its allow. Any other allowed line is held when the edits
    // touched a controlling file, or otherwise when they carry a risky-change note.
    if (c.verdict == verdictAllow && !allowOnce.contains(line)) {
      if (!controlling.empty()) {
        c.verdict = verdictAsk;
        c.reason = "This task changed " + controlling + ", which controls what this command runs";
      } else if (!done.riskyNote.empty()) {
        c.verdict = verdictAsk;
        c.reason = "Check the change before it runs (" + done.riskyNote + ")";
      }
    }
    return c;
  };

  const fs::path dir = u8path(done.root);
  for (const PlannedCommand& cmd : p.Commands) {
    CommandCheck c = judge(cmd.Cmd);
    if (c.verdict == verdictAsk) {
      done.blocked.push_back({cmd.Cmd, c.reason});
    } else if (c.verdict == verdictRefuse) {
      // A refused command is only logged, and the loop goes on with the next one.
      w.log("task " + std::to_string(job.TaskID) + ": danger wall refused " + quotedText(cmd.Cmd) + " (" + c.reason +
            ")");
    } else {
      CmdResult r = runCmd(ctx, dir, c.words, limits.command);
      // The first command whose run fails ends the job with the tail of its redacted output, and
      // later commands and the test are not run.
      if (!r.err) return fail(cmd.Cmd + " failed: " + sendableOutput(w, job, r.output, kCommandOutputShown));
    }
  }

  json::Json test = {{"ran", false}};
  const std::string& testLine = done.state.Test;
  // The test never runs while a planned command is waiting for the user.
  if (done.blocked.empty() && !testLine.empty()) {
    CommandCheck c = judge(testLine);
    if (c.verdict != verdictAllow) {
      // blocked is empty here, so this makes the test line the only held entry, whether the guard
      // asked or refused.
      done.blocked = {{testLine, c.reason + " (test command)"}};
    } else {
      CmdResult r = runCmd(ctx, dir, c.words, limits.test);
      if (ctx.cancelled()) return fail("cancelled");
      test = {{"ran", true},
              {"ok", r.err.has_value()},
              {"code", r.code},
              {"output", json::text(sendableOutput(w, job, r.output, kTestOutputShown))}};
    }
  }

  json::OrderedJson data = json::OrderedJson::object();
  data["blocked"] = blockedJson(done.blocked);
  data["changed"] = changedJson(done.changed);
  data["test"] = json::OrderedJson(test);
  report(w, job, "applied", data);
  return ok();
}

Status doApply(Worker& w, const Job& job, const CommandLimits& limits) {
  ApplyPayload p;
  if (auto s = decodePayload(job.Payload, p); !s) return s;
  // One copy of the settings is used for both the edits and the commands.
  WallSettings ws = w.settings().ws;
  auto done = applyEdits(w, job, p, ws);
  if (!done) return std::unexpected(done.error());
  return runCommandPhase(w, job, p, std::move(*done), ws, limits);
}

Status doApply(Worker& w, const Job& job) { return doApply(w, job, CommandLimits{}); }

}  // namespace hv
