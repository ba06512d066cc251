#pragma once
// The system's folder-choosing dialog: Windows PowerShell with the Windows Forms folder
// browser (no console window), zenity on Linux.
#include <string>

#include "common/result.h"

namespace hv::platform {

// Shows the dialog and waits for as long as the user takes. Returns what the dialog
// program wrote on its standard output (the chosen folder, white space not yet trimmed),
// or an empty text when the user cancelled. An error when the program cannot be started
// or ends with a failure.
Result<std::string> runFolderDialog();

}  // namespace hv::platform
