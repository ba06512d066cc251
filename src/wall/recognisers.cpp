/*
 * Classifies a split command by its program name and first arguments. progName reduces the first
 * word to a bare lower-case name, which is the key into two tables of rules built once: one for
 * commands that only test, build, lint or type-check, one for package installs. isTestCommand
 * lower-cases the later words into a Later before calling its rule. isInstall first sends one-shot
 * runners through isTestCommand, then looks up installRules. A name missing from a table gives
 * false.
 */
#include "wall/recognisers.h"

#include <algorithm>
#include <unordered_map>

#include "common/text.h"

namespace hv {

namespace {

// The words after the program, lower-cased; a1 and a2 are the first two ("" if missing).
struct Later {
  std::vector<std::string> words;
  // These view strings held in words, so words must not grow after they are set, or the views
  // could dangle.
  std::string_view a1, a2;

  bool any(std::string_view w) const { return std::find(words.begin(), words.end(), w) != words.end(); }
};

using Rule = bool (*)(const Later&);

bool oneOf(std::string_view w, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

bool always(const Later&) { return true; }

// Built on the first call and kept for the life of the program; the keys view string literals, so
// they never dangle.
const std::unordered_map<std::string_view, Rule>& testRules() {
  static const auto* rules = [] {
    auto* r = new std::unordered_map<std::string_view, Rule>();
    auto add = [&](std::initializer_list<std::string_view> names, Rule rule) {
      // emplace keeps the first rule for a name that is added twice.
      for (std::string_view n : names) r->emplace(n, rule);
    };
    add({"go"}, [](const Later& l) { return oneOf(l.a1, {"test", "build", "vet"}); });
    add({"py", "python", "python3"}, [](const Later& l) {
      if (l.a1 != "-m") return false;
      return oneOf(l.a2, {"mypy", "ruff", "flake8", "pylint", "pytest", "unittest", "compileall"}) ||
             (l.a2 == "black" && l.any("--check"));
    });
    add({"php"}, [](const Later& l) { return l.a1 == "artisan" && l.a2 == "test"; });
    add({"npm", "bun", "pnpm", "yarn"}, [](const Later& l) {
      if (oneOf(l.a1, {"test", "t", "lint", "build", "typecheck"})) return true;
      if (l.a1 != "run") return false;
      // "npm run test:unit" passes because "test" appears anywhere in the script name, but "build"
      // must match exactly, so "npm run build:prod" is refused.
      return l.a2.find("test") != std::string_view::npos || l.a2.find("lint") != std::string_view::npos ||
             l.a2.find("check") != std::string_view::npos || l.a2 == "build";
    });
    add({"npx", "pnpx", "bunx"}, [](const Later& l) {
      // "npx jest" passes, but "npx jest install" does not, because any later word equal to
      // "install" vetoes the runner.
      if (oneOf(l.a1, {"ava", "tsc", "jest", "mocha", "eslint", "vitest", "playwright"})) return !l.any("install");
      return l.a1 == "prettier" && l.any("--check");
    });
    // "mvn -q test" is accepted, while "mvn -q verify" is not.
    add({"mvn", "mvnw"}, [](const Later& l) { return oneOf(l.a1, {"test", "verify"}) || (l.a1 == "-q" && l.a2 == "test"); });
    add({"make"}, [](const Later& l) { return oneOf(l.a1, {"test", "check", "build", "lint"}); });
    add({"node"}, [](const Later& l) { return l.a1 == "--test"; });
    add({"cargo"}, [](const Later& l) { return oneOf(l.a1, {"test", "build", "check", "clippy"}); });
    add({"bundle"}, [](const Later& l) { return l.a1 == "exec" && oneOf(l.a2, {"rspec", "rake"}); });
    add({"dotnet"}, [](const Later& l) { return oneOf(l.a1, {"test", "build"}); });
    add({"gradle", "gradlew"}, [](const Later& l) { return oneOf(l.a1, {"test", "build", "check"}); });
    add({"composer", "mix", "deno", "swift"}, [](const Later& l) { return l.a1 == "test"; });
    add({"dart", "flutter"}, [](const Later& l) { return oneOf(l.a1, {"test", "analyze"}); });
    // For these tools, any arguments are accepted.
    add({"tsc", "jest", "mypy", "ruff", "rspec", "eslint", "flake8", "pylint", "pytest", "vitest", "phpunit"}, always);
    return r;
  }();
  return *rules;
}

using InstallRule = bool (*)(std::string_view sub, std::span<const std::string> words);

const std::unordered_map<std::string_view, InstallRule>& installRules() {
  static const auto* rules = [] {
    auto* r = new std::unordered_map<std::string_view, InstallRule>();
    auto add = [&](std::initializer_list<std::string_view> names, InstallRule rule) {
      for (std::string_view n : names) r->emplace(n, rule);
    };
    add({"apt", "apt-get", "dnf", "yum", "brew", "snap", "choco", "scoop", "winget"},
        [](std::string_view, std::span<const std::string>) { return true; });
    add({"npm", "bun", "pnpm", "yarn"}, [](std::string_view sub, std::span<const std::string>) {
      return oneOf(sub, {"install", "i", "add", "ci", "update", "upgrade", "remove", "uninstall"});
    });
    add({"gem", "bundle"},
        [](std::string_view sub, std::span<const std::string>) { return oneOf(sub, {"install", "add", "update"}); });
    add({"pip", "pip3", "pipx", "uv", "conda", "poetry"}, [](std::string_view sub, std::span<const std::string>) {
      return oneOf(sub, {"install", "add", "uninstall", "remove", "sync"});
    });
    add({"go"}, [](std::string_view sub, std::span<const std::string>) { return oneOf(sub, {"get", "install"}); });
    add({"cargo"},
        [](std::string_view sub, std::span<const std::string>) { return oneOf(sub, {"add", "install", "remove"}); });
    add({"dotnet"}, [](std::string_view sub, std::span<const std::string>) { return oneOf(sub, {"add", "tool"}); });
    add({"composer"}, [](std::string_view sub, std::span<const std::string>) {
      return oneOf(sub, {"require", "install", "update", "remove"});
    });
    add({"py", "python", "python3"}, [](std::string_view, std::span<const std::string> w) {
      // w[0] is the program and w[1] must be "-m", so "python -m pip list" counts, while "python
      // -m venv" does not.
      return w.size() >= 3 && w[1] == "-m" && oneOf(w[2], {"pip", "ensurepip"});
    });
    return r;
  }();
  return *rules;
}

// These names are checked before installRules in isInstall.
constexpr std::string_view kOneShotRunners[] = {"npx", "pnpx", "bunx", "uvx", "pipx_run"};

}  // namespace

std::string progName(std::string_view word) {
  size_t slash = word.find_last_of("/\\");
  std::string name = lowerUnicode(slash == std::string_view::npos ? word : word.substr(slash + 1));
  // "x.exe.sh" loses ".sh" and stays "x.exe", but "x.sh.exe" loses ".exe" and then ".sh", giving
  // "x".
  for (std::string_view ending : {".exe", ".cmd", ".bat", ".com", ".ps1", ".sh"}) {
    if (name.ends_with(ending)) name.resize(name.size() - ending.size());
  }
  return name;
}

bool has(std::span<const std::string> words, std::span<const std::string_view> list) {
  for (const std::string& w : words) {
    std::string lower = lowerUnicode(w);
    // The list entries must already be lower case to match.
    for (std::string_view entry : list) {
      if (lower == entry) return true;
    }
  }
  return false;
}

bool isTestCommand(std::span<const std::string> words) {
  if (words.empty()) return false;
  // A first word such as "C:\Tools\NPM.CMD" becomes the key "npm".
  auto rule = testRules().find(progName(words.front()));
  if (rule == testRules().end()) return false;
  Later later;
  for (size_t i = 1; i < words.size(); ++i) later.words.push_back(lowerUnicode(words[i]));
  // The views are taken only after every push_back, so no later reallocation can move the strings
  // they view.
  if (later.words.size() > 0) later.a1 = later.words[0];
  if (later.words.size() > 1) later.a2 = later.words[1];
  return rule->second(later);
}

bool isInstall(std::string_view name, std::span<const std::string> words) {
  if (std::find(std::begin(kOneShotRunners), std::end(kOneShotRunners), name) != std::end(kOneShotRunners)) {
    // A runner that starts a recognised test tool is not an install; any other use is.
    std::vector<std::string> command{std::string(name)};
    // The runner's name replaces the first word, so its own rule in testRules is used: "npx jest"
    // is no install, while "npx cowsay" is.
    if (words.size() > 1) command.insert(command.end(), words.begin() + 1, words.end());
    return !isTestCommand(command);
  }
  auto rule = installRules().find(name);
  if (rule == installRules().end()) return false;
  // With no second word, sub is empty, which none of the subcommand lists contains.
  std::string_view sub = words.size() > 1 ? std::string_view(words[1]) : std::string_view();
  return rule->second(sub, words);
}

}  // namespace hv
