#include "app/commands.h"
#include "panel/run_app.h"
#include "platform/console.h"
#include "platform/launch.h"

namespace hv {

Status cmdApp(const Args& all, bool background, Io) {
  // The console companion returns to the shell at once; the app runs in the GUI program.
  if (auto gui = platform::guiProgramForApp()) return platform::launchDetached(pathText(*gui), all);
  return runApp(background);
}

}  // namespace hv
