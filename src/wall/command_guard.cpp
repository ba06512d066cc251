#include "wall/command_guard.h"

#include <re2/re2.h>

#include "common/text.h"
#include "platform/arguments.h"
#include "platform/links.h"
#include "wall/command_tables.h"
#include "wall/containment.h"
#include "wall/path_guard.h"
#include "wall/path_words.h"
#include "wall/recognisers.h"
#include "wall/trim.h"

namespace hv {

namespace {

constexpr size_t kMaxCommandBytes = 300;

const RE2& shellCharsRE() {
  static const RE2* re = [] {
    // Every character of the pattern is ASCII, so reading the text byte by byte finds
    // exactly what reading it as UTF-8 would, also next to bytes that are not UTF-8.
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    return new RE2(R"re([;&|<>`$%^!\n\r]|\$\(|\$\{)re", o);
  }();
  return *re;
}

// Words that name a place outside the project folder on some system.
bool pointsOutside(std::string_view w) {
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  if (w.size() >= 3 && ((w[0] >= 'a' && w[0] <= 'z') || (w[0] >= 'A' && w[0] <= 'Z')) && w[1] == ':' && sep(w[2])) {
    return true;  // drive and root
  }
  if (w.size() >= 2 && sep(w[0]) && sep(w[1])) return true;  // share (covers two backslashes)
  if (w.starts_with("..") || w.starts_with("~")) return true;
  // A climb in the middle, whichever separators surround it ("a/..\.." included).
  std::string slashed(w);
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  if (slashed.find("/../") != std::string::npos) return true;
  // A colon as the second character: a drive-relative path such as D:x.
  size_t i = 0;
  bool valid = true;
  if (!w.empty()) decodeUtf8(w, i, valid);
  return i < w.size() && w[i] == ':';
}

const std::string kOutside = "Refused: points outside the project folder";
const std::string kSecret = "Refused: touches a secret file";
const std::string kMisleading = "Refused: names a file that Windows would open under another name";
const std::string kUnchanged = "Refused: holds a character that cannot reach the program unchanged";

// The parts of a later word that are judged as paths: the word itself and, in
// "--name=value" or "-name=value", the value as if it stood alone.
std::vector<std::string_view> pathTexts(std::string_view w) {
  std::vector<std::string_view> out{w};
  const size_t dashes = w.starts_with("--") ? 2 : w.starts_with("-") ? 1 : 0;
  if (dashes == 0) return out;
  const size_t eq = w.find('=', dashes);
  if (eq != std::string_view::npos && eq > dashes && eq + 1 < w.size()) out.push_back(w.substr(eq + 1));
  return out;
}

// The absolute path a word names by the system's rules, or "" when it is none that the
// rules before have not already refused: on Windows a word that begins with a single
// "\" (the root of the allowed folder's drive); elsewhere one that begins with a single
// "/" and whose first element is an entry of the root folder (so "/p:Release" stays a flag).
std::string absoluteTarget(const CommandSystem& sys, std::string_view t, std::string_view root) {
  if (t.size() >= 2 && (t[1] == '/' || t[1] == '\\')) return "";
  if (sys.windows) {
    if (t.empty() || t[0] != '\\') return "";
    return wall::volumeOf(root, {true, true}) + std::string(t);
  }
  if (t.empty() || t[0] != '/') return "";
  const std::string_view rest = t.substr(1);
  const std::string_view first = rest.substr(0, rest.find('/'));
  if (first.empty() || first == "." || first == ".." || sys.rootEntry(first)) return std::string(t);
  return "";
}

// The refusal for one later word, "" when it passes. Each rule looks at the word and at
// an option's value before the next rule does, so the same word gets the same reason
// whichever part of it holds the fault.
std::string judgeWord(const CommandSystem& sys, std::string_view word, std::string_view root,
                      const std::vector<std::string>& neverRead) {
  const std::vector<std::string_view> texts = pathTexts(word);
  for (std::string_view t : texts) {
    if (pointsOutside(t)) return kOutside;
  }
  // Only the value of an option names a file ("--rootdir=." is no name ending in a dot).
  if (wall::anyMisleadingElement(texts.back(), sys.windows)) return kMisleading;
  for (std::string_view t : texts) {
    if (std::string abs = absoluteTarget(sys, t, root); !abs.empty()) {
      Status s = sys.absoluteWord(root, abs, neverRead);
      if (!s) return s.error().is(errSecretFile()) ? kSecret : kOutside;
    }
  }
  for (std::string_view t : texts) {
    if (IsSecret(t, neverRead) || IsSecret(wall::cleanPathWord(t), neverRead)) return kSecret;
  }
  return "";
}

bool listed(std::string_view lowerWord, std::span<const std::string_view> list) {
  for (std::string_view entry : list) {
    if (lowerWord == entry) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<std::string>> SplitCommand(std::string_view text) {
  text = wall::trimSpace(text);
  if (text.empty() || text.size() > kMaxCommandBytes) return fail("empty or too long");
  if (RE2::PartialMatch(text, shellCharsRE())) return fail("contains shell characters (; & | < > ` $ % ^ !)");

  std::vector<std::string> words;
  std::string word;
  bool quoted = false;  // the current word contained a quote
  char32_t open = 0;    // the quote character of an open quoted part
  size_t i = 0;
  while (i < text.size()) {
    size_t start = i;
    bool valid = true;
    char32_t c = decodeUtf8(text, i, valid);
    if (open != 0) {
      if (c == open) {
        open = 0;
      } else if (valid) {
        word.append(text.substr(start, i - start));
      } else {
        appendUtf8(word, c);
      }
      continue;
    }
    if (c == ' ' || c == '\t') {
      if (!word.empty() || quoted) words.push_back(std::move(word));
      word.clear();
      quoted = false;
    } else if (c == '"' || c == '\'') {
      open = c;
      quoted = true;
    } else if (valid) {
      word.append(text.substr(start, i - start));
    } else {
      appendUtf8(word, c);
    }
  }
  if (open != 0) return fail("unclosed quote");
  if (!word.empty() || quoted) words.push_back(std::move(word));
  if (words.empty()) return fail("empty");
  return words;
}

const CommandSystem& hostCommandSystem() {
  static const CommandSystem* host = [] {
    auto* sys = new CommandSystem;
    sys->windows = wall::hostPathRules().windowsForm;
    sys->passesUnchanged = platform::argumentPassesUnchanged;
    sys->rootEntry = [](std::string_view name) {
      return platform::entryPresence("/" + std::string(name)) == platform::Presence::present;
    };
    sys->absoluteWord = CheckAbsoluteWord;
    return sys;
  }();
  return *host;
}

CommandCheck CheckCommand(std::string_view text, const AllowOnce& allowOnce, const WallSettings& settings,
                          std::string_view root) {
  return CheckCommandOn(hostCommandSystem(), text, allowOnce, settings, root);
}

CommandCheck CheckCommandOn(const CommandSystem& sys, std::string_view text, const AllowOnce& allowOnce,
                            const WallSettings& settings, std::string_view root) {
  const bool approvedOnce = allowOnce.contains(text);
  CommandCheck out;

  auto split = SplitCommand(text);
  if (!split) {
    out.verdict = verdictRefuse;
    out.reason = "Refused: " + split.error().message();
    return out;
  }
  out.words = std::move(*split);
  const std::vector<std::string>& words = out.words;

  auto decide = [&](Verdict v, std::string reason) {
    out.verdict = v;
    out.reason = std::move(reason);
    return std::move(out);
  };
  auto ask = [&](std::string reason) {
    if (approvedOnce) return decide(verdictAllow, "Allowed once by you");
    return decide(verdictAsk, std::move(reason));
  };

  // The child must receive the very words judged here.
  for (size_t k = 0; k < words.size(); ++k) {
    if (!sys.passesUnchanged(words[k], k == 0)) return decide(verdictRefuse, kUnchanged);
  }

  const std::string& first = words.front();
  if (first.find_first_of("/\\") != std::string::npos) {
    bool wrapper = (first.starts_with("./gradlew") || first.starts_with("./mvnw")) &&
                   first.find_first_of("/\\", 2) == std::string::npos;
    if (!wrapper) return decide(verdictRefuse, "Refused: programs must be called by name, not by path");
  }
  if (wall::anyMisleadingElement(first, sys.windows)) return decide(verdictRefuse, kMisleading);

  const std::string name = progName(first);
  if (auto d = wall::dangerousPrograms().find(name); d != wall::dangerousPrograms().end()) {
    return decide(verdictRefuse, "Refused: " + std::string(d->second));
  }

  for (size_t k = 1; k < words.size(); ++k) {
    if (std::string refusal = judgeWord(sys, words[k], root, settings.NeverRead); !refusal.empty()) {
      return decide(verdictRefuse, std::move(refusal));
    }
  }

  std::vector<std::string> lower;
  lower.reserve(words.size());
  for (const std::string& w : words) lower.push_back(lowerUnicode(w));

  if (name == "git") {
    const std::string sub = lower.size() > 1 ? lower[1] : std::string();
    if (listed(sub, wall::refusedGitCommands())) {
      return decide(verdictRefuse, "Refused: can lose work or publish code (git " + sub + ")");
    }
    if (listed(sub, wall::readOnlyGitCommands())) {
      if (sub == "branch" && has(lower, wall::branchChangingFlags())) return ask("Changes or deletes a branch");
      return decide(verdictAllow, "");
    }
    return ask("Changes your Git history (git " + sub + ")");
  }

  if (listed(name, wall::databaseClients()) && settings.BlockDatabase) {
    return ask("Database command: can change or delete data");
  }
  if ((listed(name, wall::deployTools()) || has(lower, wall::deployWords())) && settings.BlockDeploy) {
    return ask("Deploys or publishes your project");
  }
  if (isInstall(name, lower) && settings.BlockInstall) return ask("Installs a new package from the internet");
  if (has(lower, wall::databaseWords()) && settings.BlockDatabase) return ask("Changes the database");

  if (isTestCommand(words)) {
    if (settings.Level == "ask_every" && !approvedOnce) return decide(verdictAsk, "You asked to approve every step");
    return decide(verdictAllow, "");
  }

  const std::string_view trimmed = wall::trimSpace(text);
  for (const std::string& allowed : settings.AllowedCommands) {
    if (wall::trimSpace(allowed) == trimmed) return decide(verdictAllow, "");
  }
  return ask("Not a known test or build command");
}

}  // namespace hv
