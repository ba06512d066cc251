// allow / add and disallow / remove: change the list of allowed folders.
#include <algorithm>

#include "app/commands.h"
#include "config/config.h"
#include "config/folders.h"

namespace hv {

Status cliFolder(const Args& args, bool allow, Io io) {
  if (args.size() < 2) return fail("give a folder, for example: halvergan allow .");
  auto path = absoluteFolder(args[1]);
  if (!path) return std::unexpected(path.error());

  bool decided = false;  // the change was made; the line is printed even if saving fails
  auto saved = updateConfig([&](Config& cfg) -> Status {
    auto& folders = cfg.Folders;
    if (allow) {
      if (auto s = checkFolder(*path); !s) return s;
      if (std::find(folders.begin(), folders.end(), *path) == folders.end()) folders.push_back(*path);
    } else {
      std::erase_if(folders, [&](const std::string& f) { return cleanFolder(f) == *path; });
    }
    decided = true;
    return ok();
  });
  if (decided) io.out << (allow ? "Halvergan may now work in " : "Halvergan will no longer work in ") << *path << "\n";
  if (!saved) return std::unexpected(saved.error());
  return ok();
}

}  // namespace hv
