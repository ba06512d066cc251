#pragma once
// The kernel sandbox that commands start in (Landlock on Linux). Only the granted trees
// are visible to the child and everything it starts; the rest of the file system cannot
// be opened, and outside the writable grants nothing can be created, removed, renamed or
// written.
#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"

namespace hv::platform {

// A folder (with everything beneath it) or a single file the child may read and execute;
// with `write` it may also create, remove, rename and write there.
struct SandboxGrant {
  fs::path path;
  bool write = false;
};

struct Sandbox {
  std::vector<SandboxGrant> grants;
};

// What this computer offers: the sandbox version in use (Landlock's ABI, the lower of
// the kernel's and the highest this build knows), or 0 and why there is none.
struct SandboxSupport {
  int abi = 0;
  std::string why;
};
SandboxSupport sandboxSupport();

// For tests and benchmarks: answer `simulated` instead of asking the kernel (nullopt:
// ask the kernel again). A simulated abi of 0 makes every command start as it would on a
// system without the sandbox.
void simulateSandboxSupport(std::optional<SandboxSupport> simulated);

// Where this system keeps what a sandboxed command must not see unless it is granted.
struct SandboxLayout {
  std::vector<fs::path> roots;         // the file system's roots, readable apart from the trees below
  std::vector<fs::path> privateTrees;  // users' homes and the shared temporary trees
  fs::path temp;                       // the temporary folder when TMPDIR does not name one
  std::vector<fs::path> devices;       // device files that commands write (the null device ...)
  char pathListSeparator = ':';        // between the folders of PATH
};
SandboxLayout sandboxLayout();

// The real location of an existing absolute path (every link resolved, clean), or empty
// when there is none. Cheap whatever the depth: every command's grants are resolved with it.
fs::path sandboxRealPath(const fs::path& p);

}  // namespace hv::platform
