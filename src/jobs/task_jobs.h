#pragma once
// The task jobs. Each sends its own events through report and returns the error that
// ends it, which Handle turns into one "error" event.
#include "jobs/worker.h"

namespace hv {

Status doContext(Worker& w, const Job& job);
Status doExecute(Worker& w, const Job& job);
Status doRead(Worker& w, const Job& job);
// The read job's work with the test output it sends back: the scope's current text.
// The execute job ends with it, with no test output of its own.
Status sendScope(Worker& w, const Job& job, const std::string& testOutput);
Status doApply(Worker& w, const Job& job);
Status doUndo(Worker& w, const Job& job);

}  // namespace hv
