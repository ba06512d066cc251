// Entry points of the task jobs until they are built.
#include "jobs/task_jobs.h"

namespace hv {

namespace {
Status notBuilt() { return fail("not built yet"); }
}  // namespace

Status doContext(Worker&, const Job&) { return notBuilt(); }
Status doExecute(Worker&, const Job&) { return notBuilt(); }
Status doRead(Worker&, const Job&) { return notBuilt(); }
Status doApply(Worker&, const Job&) { return notBuilt(); }
Status doUndo(Worker&, const Job&) { return notBuilt(); }

}  // namespace hv
