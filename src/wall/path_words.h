#pragma once
// Lexical rules for path elements and command words, shared by the path guard and the
// command guard, with the system's rules as a parameter so both can be exercised anywhere.
#include <string>
#include <string_view>

namespace hv::wall {

// True when a Windows file system would open another entry than the element names: it
// ends in a dot or a space (Windows drops them; "." and runs of dots such as "..." are
// left alone), or it holds "~" and a digit, the mark of an 8.3 short name (ENV~1 can be
// .env, GIT~1 can be .git). Never true when windows is false.
bool misleadingOnWindows(std::string_view element, bool windows);

// True when any element of word (split at "/" and "\") is misleadingOnWindows.
bool anyMisleadingElement(std::string_view word, bool windows);

// word cleaned the way the path guard cleans a path: both separators read as "/",
// repeated separators and "." elements go, ".." removes the element before it where
// there is one; a leading separator stays. "" for a word that cleans to nothing.
std::string cleanPathWord(std::string_view word);

}  // namespace hv::wall
