/*
 * Lists a project's files for the context scan. A Walker descends directories recursively in byte
 * order of names and builds each entry's relative path in one shared string. It counts secret
 * files and keeps the others up to the listing cap, and finish sorts the result. The two
 * walkProject overloads differ only in where the secret test comes from.
 */
#include "context/walk_project.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "common/text.h"
#include "context/trim_space.h"
#include "platform/dir_list.h"
#include "wall/path_guard.h"

namespace hv {

namespace {

constexpr std::array<std::string_view, 29> kSkippedDirs = {
    ".git",   "node_modules", "dist",     "build",       "vendor",    ".venv",  "venv",   "env",
    "__pycache__", ".next",   ".nuxt",    "target",      "bin",       "obj",    "coverage", ".idea",
    ".gradle", ".dart_tool",  "Pods",     ".terraform",  ".cache",    ".turbo", ".svelte-kit", ".ssh",
    ".aws",   ".gnupg",       ".kube",    ".docker",     ".halvergan-checkpoints"};

class Walker {
 public:
  // Skip entries are trimmed and lowered once here, so the lookups in skipped only need to lower
  // the candidate.
  Walker(const std::vector<std::string>& skip, const SecretTest& isSecret) : isSecret_(isSecret) {
    for (const auto& s : skip) skip_.insert(lowerUnicode(trimSpace(s)));
  }

  // `rel_` holds the relative path of `dir` ("" for the root) and is restored on return.
  void walk(const fs::path& dir) {
    auto listed = platform::listDirectory(dir);
    if (!listed) return;
    // Names in byte order, so that which files make the list before its cap does not
    // depend on the order the system lists them in. Sorting pointers keeps it cheap.
    std::vector<const platform::DirEntry*> entries;
    entries.reserve(listed->size());
    for (const auto& e : *listed) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->name < b->name; });
    const size_t base = rel_.size();
    for (const platform::DirEntry* entry : entries) {
      const platform::DirEntry& e = *entry;
      rel_.resize(base);
      if (base != 0) rel_ += '/';
      rel_ += e.name;
      switch (e.kind) {
        // Links and entries of unknown kind are neither listed nor descended into.
        case platform::EntryKind::symlink:
        case platform::EntryKind::unknown:
          break;
        case platform::EntryKind::directory:
          if (!skipped(e.name)) walk(dir / u8path(e.name));
          break;
        case platform::EntryKind::file:
        case platform::EntryKind::other:
          if (isSecret_(rel_)) {
            ++result_.secrets;
          } else if (result_.files.size() < kMaxTreeFiles) {
            result_.files.push_back(rel_);
          }
          break;
      }
    }
    rel_.resize(base);
  }

  ProjectFiles finish() {
    // Depth-first name order differs from full-path byte order. A directory "a" holding "x" is
    // walked before the file "a-b", yet "a-b" sorts first because "-" is below "/".
    std::sort(result_.files.begin(), result_.files.end());
    return std::move(result_);
  }

 private:
  bool skipped(const std::string& name) const {
    if (alwaysSkippedDir(name)) return true;
    if (skip_.empty()) return false;
    // rel_ already ends with this directory's name here, so a skip entry may name it either alone
    // or by its relative path, such as "src/gen".
    return skip_.contains(lowerUnicode(name)) || skip_.contains(lowerUnicode(rel_));
  }

  // Held by reference: the caller's test must outlive the Walker, which lives only within
  // walkProject.
  const SecretTest& isSecret_;
  std::unordered_set<std::string> skip_;
  std::string rel_;
  ProjectFiles result_;
};

}  // namespace

bool alwaysSkippedDir(std::string_view name) {
  return std::find(kSkippedDirs.begin(), kSkippedDirs.end(), name) != kSkippedDirs.end();
}

ProjectFiles walkProject(const fs::path& root, const std::vector<std::string>& skip, const SecretTest& isSecret) {
  Walker w(skip, isSecret);
  w.walk(root);
  return w.finish();
}

ProjectFiles walkProject(const fs::path& root, const std::vector<std::string>& skip, const WallSettings& ws) {
  SecretPaths isSecret(ws.NeverRead);
  // The lambda captures the local SecretPaths by reference, and that object lives until the walk
  // has finished.
  return walkProject(root, skip, [&isSecret](std::string_view rel) { return isSecret(rel); });
}

}  // namespace hv
