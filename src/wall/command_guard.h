#pragma once
// The command guard: splits a command text into words without any shell and decides
// whether it may run now, needs the user's approval, or can never run.
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "wall/wall_settings.h"

namespace hv {

enum Verdict : int {
  verdictAllow = 0,   // run the words now
  verdictAsk = 1,     // hold back; the user may approve it (it then comes back allowed once)
  verdictRefuse = 2,  // never runs, neither approved once nor through allowed_commands
};

// The exact command texts (not trimmed) that the user approved for one apply job.
using AllowOnce = std::set<std::string, std::less<>>;

struct CommandCheck {
  Verdict verdict = verdictRefuse;
  std::vector<std::string> words;  // the split command as written; empty only when it could not be split
  std::string reason;              // shown to the user; empty for some allowed commands
};

// The words of a command text: white space trimmed, at most 300 bytes, no shell
// characters; a space or tab separates words, quotes group, no escape character.
// Bytes that are not UTF-8 become U+FFFD. Errors: "empty or too long", "contains shell
// characters (; & | < > ` $ % ^ !)", "unclosed quote", "empty".
Result<std::vector<std::string>> SplitCommand(std::string_view text);

// What the guard needs to know of the system that will run the words.
struct CommandSystem {
  // Windows: "\" separates, a word that begins with a single "\" is a path on the
  // current drive, names ending in a dot or a space and 8.3 short names are misleading.
  // Otherwise a word that begins with a single "/" and whose first element names an entry
  // of the root folder is an absolute path.
  bool windows = false;
  // True when a word reaches the child unchanged (platform::argumentPassesUnchanged).
  std::function<bool(std::string_view word, bool programName)> passesUnchanged;
  // Whether "/" followed by name is an entry of the root folder.
  std::function<bool(std::string_view name)> rootEntry;
  // Judges a word that names a place by its absolute path against the allowed folder
  // (CheckAbsoluteWord): outside, secret or fine.
  std::function<Status(std::string_view root, std::string_view absolute, const std::vector<std::string>& neverRead)>
      absoluteWord;
};

// The system this program runs on.
const CommandSystem& hostCommandSystem();

// Judges one command text that would run in the allowed folder root (absolute, its links
// resolved). With verdictAllow the caller runs words[0] as the program and the other
// words as its arguments, in root.
CommandCheck CheckCommand(std::string_view text, const AllowOnce& allowOnce, const WallSettings& settings,
                          std::string_view root);
// The same for the given system, so that either system's rules can be exercised anywhere.
CommandCheck CheckCommandOn(const CommandSystem& system, std::string_view text, const AllowOnce& allowOnce,
                            const WallSettings& settings, std::string_view root);

}  // namespace hv
