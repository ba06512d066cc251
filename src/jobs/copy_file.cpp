#include "jobs/copy_file.h"

#include <vector>

#include "jobs/task_state.h"
#include "platform/fs.h"

namespace hv {

Status copyFile(const fs::path& from, const fs::path& to) {
  if (auto made = platform::makeDirsPrivate(to.parent_path()); !made) return made;
  return platform::copyFileBytes(from, to);
}

fs::path checkpointCopyPath(int64_t task, std::string_view rel) {
  // rel cleaned the way the path guard cleaned it when it accepted it, so it never
  // climbs out of the checkpoint folder.
  std::vector<std::string_view> elements;
  while (true) {
    size_t slash = rel.find('/');
    std::string_view element = rel.substr(0, slash);
    if (element == "..") {
      if (!elements.empty()) elements.pop_back();
    } else if (!element.empty() && element != ".") {
      elements.push_back(element);
    }
    if (slash == std::string_view::npos) break;
    rel.remove_prefix(slash + 1);
  }
  fs::path p = checkpointDir(task);
  for (auto element : elements) p /= u8path(element);
  return p;
}

}  // namespace hv
