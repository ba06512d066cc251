#pragma once
// The task jobs. Each sends its own events through report and returns the error that
// ends it, which Handle turns into one "error" event.
#include "jobs/worker.h"

namespace hv {

Status doContext(Worker& w, const Job& job);
Status doExecute(Worker& w, const Job& job);
Status doRead(Worker& w, const Job& job);
Status doApply(Worker& w, const Job& job);
Status doUndo(Worker& w, const Job& job);

}  // namespace hv
