#include <string>

#include "context/gather.h"
#include "jobs/job_payloads.h"
#include "jobs/rules_file.h"
#include "jobs/task_jobs.h"
#include "jobs/task_state.h"
#include "wall/redaction.h"

namespace hv {


Status doContext(Worker& w, const Job& job) {
  ContextPayload p;
  if (auto s = decodePayload(job.Payload, p); !s) return s;
  auto root = allowedRoot(w, p.Folder);
  if (!root) return std::unexpected(root.error());

  Worker::Settings s = w.settings();
  GatherResult got = gather(u8path(*root), p.Prompt, s.skip, s.rules, s.ws);
  // The rules are the user's and the project's text: their secrets stay here too, with
  // the markers of the rules file, which may also have been chosen as a file.
  MarkerMap& rulesMarkers = got.markers[kRulesFile];
  if (auto chosen = got.gathered.Files.find(kRulesFile); chosen != got.gathered.Files.end()) {
    chosen->second = RedactOutput(chosen->second, rulesMarkers);
  }
  got.gathered.Rules = RedactOutput(got.gathered.Rules, rulesMarkers);
  {
    std::lock_guard lock(w.mu);
    w.redact[job.TaskID] = std::move(got.markers);
  }
  const Gathered& g = got.gathered;
  w.log("task " + std::to_string(job.TaskID) + ": read " + std::to_string(g.Files.size()) + " files (" +
        std::to_string(g.Tree.size()) + " listed, " + std::to_string(g.SkippedSecrets) + " secret files skipped)");
  report(w, job, "context", toJson(g));
  return ok();
}

}  // namespace hv
