#include "wall/risky_change.h"

#include <re2/re2.h>

#include <unordered_set>

#include "common/line_multiset.h"
#include "common/text.h"
#include "wall/trim.h"

namespace hv {

namespace {

const std::unordered_set<std::string_view>& commandFiles() {
  static const auto* names = new std::unordered_set<std::string_view>{
      "package.json", ".npmrc", ".yarnrc", ".yarnrc.yml", "makefile", "gnumakefile", "justfile",
      "pyproject.toml", "setup.py", "setup.cfg", "tox.ini", "noxfile.py", "conftest.py", "pytest.ini",
      "cargo.toml", "build.rs", "build.gradle", "build.gradle.kts", "settings.gradle", "pom.xml",
      "composer.json", "rakefile", "gemfile", "deno.json", "deno.jsonc", "bunfig.toml", "magefile.go",
      "phpunit.xml", "phpunit.xml.dist", ".mocharc.js", ".mocharc.json", ".mocharc.yml",
      // The build wrappers run whatever they hold; the allowed ./gradlew and ./mvnw are they.
      "gradlew", "gradlew.bat", "mvnw", "mvnw.cmd", "settings.gradle.kts"};
  return *names;
}

const RE2& toolConfigRE() {
  static const RE2* re = new RE2(
      R"re(^(jest|vitest|vite|webpack|babel|playwright|karma|rollup|eslint|ava|mocha|cypress|tsup|esbuild)\.config\.|^\.eslintrc|^\.babelrc|\.mk$)re");
  return *re;
}

// Matched against the whole lower-cased path with "/" separators: folders whose files
// configure a build tool (the wrapper's download address and jar, Maven's extensions and
// options, Cargo's configuration).
const RE2& controllingPlaceRE() {
  static const RE2* re =
      new RE2(R"re((^|/)gradle/wrapper/[^/]+$|(^|/)\.mvn/|(^|/)\.cargo/config(\.toml)?$)re");
  return *re;
}

// UTF-8 mode: every alternative is made of ASCII characters and fixed words, so bytes
// that are not UTF-8 never hide a match next to them.
const RE2& riskyCodeRE() {
  static const RE2* re = new RE2(
      R"re((?i)(https?://|wss?://|ftp://|\bfetch\s*\(|axios|xmlhttprequest|websocket|\brequests\.|urllib|http\.client|httpx|aiohttp|\bsocket\b|net\.dial|http\.(get|post|newrequest)|net/http|child_process|subprocess|os\.system|os\.popen|\bexec(sync|file)?\s*\(|\beval\s*\(|new\s+function\s*\(|\.env\b|process\.env|os\.environ|getenv|deno\.env|base64|atob\s*\(|btoa\s*\(|\.ssh|id_rsa|\.aws|keychain|smtp|nodemailer|)re"
      // Recursive deletion.
      R"re(\brm\s+(?:-[a-z]+\s+)*(?:-[a-z]*r[a-z]*|--recursive)|rmsync|rimraf|rmtree|remove-item\b.*-recurse|os\.removeall|remove_dir_all|fileutils\.rm_r))re");
  return *re;
}

}  // namespace

bool ControlsCommands(std::string_view path) {
  std::string lower = lowerUnicode(path);
  std::string_view name = lower;
  if (size_t sep = name.find_last_of("/\\"); sep != std::string_view::npos) name.remove_prefix(sep + 1);
  if (commandFiles().contains(name) || RE2::PartialMatch(name, toolConfigRE())) return true;
  std::string slashed = lower;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  return RE2::PartialMatch(slashed, controllingPlaceRE());
}

std::string RiskyAdded(std::string_view before, std::string_view after) {
  auto trimmed = [](std::string_view line) { return wall::trimSpace(line); };
  LineMultiset old(before, trimmed);
  std::string found;
  old.lookUpEach(after, trimmed, false, [&](std::string_view line, bool held) {
    if (line.empty() || held) return true;
    re2::StringPiece m;
    if (!riskyCodeRE().Match(line, 0, line.size(), RE2::UNANCHORED, &m, 1)) return true;
    found = "the new code uses " + std::string(wall::trimSpace(std::string_view(m.data(), m.size())));
    return false;
  });
  return found;
}

}  // namespace hv
