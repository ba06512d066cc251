#include "context/walk_project.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "common/text.h"
#include "context/trim_space.h"
#include "platform/dir_list.h"

namespace hv {

namespace {

constexpr std::array<std::string_view, 29> kSkippedDirs = {
    ".git",   "node_modules", "dist",     "build",       "vendor",    ".venv",  "venv",   "env",
    "__pycache__", ".next",   ".nuxt",    "target",      "bin",       "obj",    "coverage", ".idea",
    ".gradle", ".dart_tool",  "Pods",     ".terraform",  ".cache",    ".turbo", ".svelte-kit", ".ssh",
    ".aws",   ".gnupg",       ".kube",    ".docker",     ".halvergan-checkpoints"};

class Walker {
 public:
  Walker(const std::vector<std::string>& skip, const SecretTest& isSecret) : isSecret_(isSecret) {
    for (const auto& s : skip) skip_.insert(lowerUnicode(trimSpace(s)));
  }

  void walk(const fs::path& dir, const std::string& rel) {
    auto listed = platform::listDirectory(dir);
    if (!listed) return;
    std::vector<platform::DirEntry>& entries = *listed;
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& e : entries) {
      std::string path = rel.empty() ? e.name : rel + "/" + e.name;
      switch (e.kind) {
        case platform::EntryKind::symlink:
        case platform::EntryKind::unknown:
          break;
        case platform::EntryKind::directory:
          if (!skipped(e.name, path)) walk(dir / u8path(e.name), path);
          break;
        case platform::EntryKind::file:
        case platform::EntryKind::other:
          if (isSecret_(path)) {
            ++result_.secrets;
          } else if (result_.files.size() < kMaxTreeFiles) {
            result_.files.push_back(std::move(path));
          }
          break;
      }
    }
  }

  ProjectFiles finish() {
    std::sort(result_.files.begin(), result_.files.end());
    return std::move(result_);
  }

 private:
  bool skipped(const std::string& name, const std::string& path) const {
    if (alwaysSkippedDir(name)) return true;
    if (skip_.empty()) return false;
    return skip_.contains(lowerUnicode(name)) || skip_.contains(lowerUnicode(path));
  }

  const SecretTest& isSecret_;
  std::unordered_set<std::string> skip_;
  ProjectFiles result_;
};

}  // namespace

bool alwaysSkippedDir(std::string_view name) {
  return std::find(kSkippedDirs.begin(), kSkippedDirs.end(), name) != kSkippedDirs.end();
}

ProjectFiles walkProject(const fs::path& root, const std::vector<std::string>& skip, const SecretTest& isSecret) {
  Walker w(skip, isSecret);
  w.walk(root, "");
  return w.finish();
}

}  // namespace hv
