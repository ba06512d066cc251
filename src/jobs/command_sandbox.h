#pragma once
// What a command may see and change, for the kernel sandbox it starts in
// (platform/sandbox.h). Test runs execute project code that a task may have written, so
// the guard's judgement of the command line is not enough on its own.
#include <string>
#include <vector>

#include "common/paths.h"
#include "platform/sandbox.h"

namespace hv {

// The grants for a command run in `folder` (the job's allowed folder) with the child's
// environment `env` ("NAME=value"; HOME, TMPDIR and PATH are read from it):
// - read, execute and write: the folder, the child's temporary folder (TMPDIR, else the
//   system's), the devices tools write, and the package and build caches in the home folder;
// - read and execute: the whole file system apart from the homes and the temporary trees,
//   the tools' own folders and files in the home folder, and the folders on PATH.
// A tree that holds something hidden is granted as its parts around it. Never granted,
// wherever they lie: the credential stores of the home folder, the application directory,
// the token key's folder, and (outside the folder) any path the path guard calls secret.
platform::Sandbox commandSandbox(const fs::path& folder, const std::vector<std::string>& env);

// The activity log's line saying whether commands run inside the sandbox, and if not why.
std::string commandSandboxLine();

}  // namespace hv
