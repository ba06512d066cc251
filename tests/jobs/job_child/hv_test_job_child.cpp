// One job of a task in a process of its own, for the tests that kill the agent in the
// middle of a job: hv_test_job_child KIND TASK FOLDER PAYLOAD_FILE [DIE_AFTER | unflushed].
// With DIE_AFTER the process ends as if killed right after that many changes to the disk;
// otherwise it prints how many changes the job made and exits 0, or 1 with the job's
// error. "unflushed" skips the flushes, for jobs that only prepare a test.
// Events go to a client without a service; the job goes on when they cannot be sent.
#include <cstdio>
#include <string>

#include "jobs/task_jobs.h"
#include "jobs/worker.h"
#include "platform/fault_points.h"
#include "platform/fs.h"

int main(int argc, char** argv) {
  using namespace hv;
  if (argc < 5) {
    std::fprintf(stderr, "usage: hv_test_job_child KIND TASK FOLDER PAYLOAD_FILE [DIE_AFTER]\n");
    return 2;
  }
  const std::string kind = argv[1];
  auto payload = platform::readFileBytes(u8path(argv[4]));
  if (!payload) {
    std::fprintf(stderr, "%s\n", payload.error().message().c_str());
    return 2;
  }
  Config cfg;
  cfg.Folders = {argv[3]};
  Worker w(cfg, API(), [](std::string_view) {});
  Job job;
  job.ID = 1;
  job.TaskID = std::stoll(argv[2]);
  job.Kind = kind;
  job.Payload = *payload;

  const std::string last = argc > 5 ? argv[5] : "";
  platform::setFlushToDisk(last != "unflushed");
  if (!last.empty() && last != "unflushed") {
    platform::faults::dieAfter(std::stoll(last));
  } else {
    platform::faults::disarm();
  }
  Status s = kind == "execute" ? doExecute(w, job)
             : kind == "apply" ? doApply(w, job)
             : kind == "undo"  ? doUndo(w, job)
                               : fail("no such job here: " + kind);
  std::printf("%lld\n", static_cast<long long>(platform::faults::done()));
  if (!s) {
    std::fprintf(stderr, "%s\n", s.error().message().c_str());
    return 1;
  }
  return 0;
}
