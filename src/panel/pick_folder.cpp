/*
 * Runs the system folder dialog and trims white space from the answer; a dialog error is passed
 * back unchanged.
 */
#include "panel/pick_folder.h"

#include "platform/folder_picker.h"
#include "wall/trim.h"

namespace hv {

Result<std::string> pickFolder() {
  auto out = platform::runFolderDialog();
  if (!out) return out;
  return std::string(wall::trimSpace(*out));
}

}  // namespace hv
