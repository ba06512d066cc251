// Commands whose subsystems are still being built. Each moves to its own file when it lands.
#include "app/commands.h"

namespace hv {

namespace {
Status notYet() { return fail("this command is not available in this build yet"); }
}  // namespace

Status cmdTask(const Args&, Io) { return notYet(); }
Status cmdUndo(const Args&, Io) { return notYet(); }
Status cmdStatus(bool, Io) { return notYet(); }

}  // namespace hv
