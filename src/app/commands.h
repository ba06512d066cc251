#pragma once
// Every command of the command table. Each returns nothing or the error to report.
#include <string>
#include <vector>

#include "app/cli.h"

namespace hv {

using Args = std::vector<std::string>;

// all: the arguments with the command word, handed on when the app runs in another program.
Status cmdApp(const Args& all, bool background, Io io);
Status cmdAgent(Io io);
Status cmdLink(Io io);
Status cliFolder(const Args& args, bool allow, Io io);
Status cmdFolders(Io io);
Status cliTask(const Args& args, Io io);
Status cliUndo(const Args& args, Io io);
Status cliStatus(Io io);
Status cliStatusJSON(Io io);
Status cmdPause(bool paused, Io io);
Status cmdUnlink(Io io);
Status cliStartup(const Args& args, Io io);
Status cmdVersion(Io io);

}  // namespace hv
