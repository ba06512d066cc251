#include "app/commands.h"
#include "panel/run_app.h"

namespace hv {

Status cmdApp(bool background, Io) { return runApp(background); }

}  // namespace hv
