#pragma once
// Questions about symbolic links and other entries that redirect a path (on Windows,
// reparse points that stand for another name: symbolic links and junctions). Paths are
// UTF-8 text; a path holding a NUL byte is never looked up.
#include <string>
#include <string_view>

#include "common/result.h"

namespace hv::platform {

enum class Presence {
  absent,   // nothing there (or a parent is not a folder)
  present,  // an entry exists; a link counts even when it leads nowhere
  unknown,  // the system would not say (no permission, links that loop, a bad name)
};

// Whether an entry exists at path, looking at its last element itself without
// following it when it is a link.
Presence entryPresence(std::string_view path);

// True when the last element of path is itself a link.
bool isLink(std::string_view path);

// The absolute path with every link in it resolved and no . or .. elements. Fails when
// the path does not exist, a link leads nowhere or links loop.
Result<std::string> resolveLinks(std::string_view path);

// Makes a symbolic link at link that points to target. For tests: fails where the
// system or the user's rights do not allow links.
Status makeSymlink(std::string_view target, std::string_view link, bool targetIsFolder);

}  // namespace hv::platform
