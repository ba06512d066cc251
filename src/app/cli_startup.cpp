// startup on / off: start the program when the user signs in.
#include "app/commands.h"
#include "config/startup.h"

namespace hv {

Status cliStartup(const Args& args, Io) {
  if (args.size() >= 2 && (args[1] == "on" || args[1] == "off")) return setStartup(args[1] == "on");
  return fail("use: halvergan startup on   or   halvergan startup off");
}

}  // namespace hv
