#pragma once
// What a command does, judged from its program name and first words: a test, build,
// lint or type check, or a package install.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hv {

// The bare program name of a command's first word: lower case, no folders, without the
// endings .exe .cmd .bat .com .ps1 .sh (each stripped once, in that order).
std::string progName(std::string_view word);

// True when any word, lower-cased, equals an entry of list.
bool has(std::span<const std::string> words, std::span<const std::string_view> list);

// True when the split command (any case, at least one word) only tests, builds, lints or
// type-checks the project.
bool isTestCommand(std::span<const std::string> words);

// True when the command fetches packages from the internet. name is progName of the
// first word; words are all words of the command, lower-cased, the first included.
bool isInstall(std::string_view name, std::span<const std::string> words);

}  // namespace hv
