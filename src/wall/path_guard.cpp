#include "wall/path_guard.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/links.h"
#include "wall/containment.h"
#include "wall/glob.h"
#include "wall/trim.h"

namespace hv {

namespace {

constexpr size_t kMaxRelBytes = 400;
constexpr std::string_view kForbidden("\0\\:*?\"<>|", 9);

const RE2& secretFileRE() {
  static const RE2* re = [] {
    RE2::Options o;
    // The pattern's words say every name ending in .pem (and so on) is secret; a line
    // feed in a file name must not hide one, so "." crosses it.
    o.set_dot_nl(true);
    return new RE2(
        R"re((?i)^(\.env(\..*)?|.*\.(pem|key|p12|pfx|keystore|jks|kdbx|ovpn)|id_(rsa|dsa|ecdsa|ed25519)(\.pub)?|\.npmrc|\.pypirc|\.netrc|\.git-credentials|\.htpasswd|credentials(\.json)?|secrets?\.(json|ya?ml|toml)|service[-_]?account.*\.json|.*\.tfstate(\.backup)?)$)re",
        o);
  }();
  return *re;
}

constexpr std::array<std::string_view, 6> kSecretDirs = {".aws", ".git", ".ssh", ".kube", ".gnupg", ".docker"};

// Splits at '/', keeping empty elements out.
std::vector<std::string_view> elementsOf(std::string_view p) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    if (j > i) out.push_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// Lexical cleaning of a relative path: "." elements go, ".." removes the element before
// it where there is one. An empty list stands for ".".
std::vector<std::string_view> cleanElements(std::string_view rel) {
  std::vector<std::string_view> out;
  for (std::string_view e : elementsOf(rel)) {
    if (e == ".") continue;
    if (e == ".." && !out.empty() && out.back() != "..") {
      out.pop_back();
      continue;
    }
    out.push_back(e);
  }
  return out;
}

std::string joinElements(const std::vector<std::string_view>& elements, char sep) {
  std::string out;
  for (std::string_view e : elements) {
    if (!out.empty()) out += sep;
    out += e;
  }
  return out;
}

bool isAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// a equals the lower-case ASCII text lower when letter case is ignored.
bool equalsIgnoringCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lower[i]) return false;
  }
  return true;
}

bool startsIgnoringCase(std::string_view a, std::string_view lower) {
  return a.size() >= lower.size() && equalsIgnoringCase(a.substr(0, lower.size()), lower);
}

// Every name the secret-file pattern accepts starts with a dot or one of these words, or
// ends in one of the extensions below. For ASCII names that settles most of them without
// running the pattern; other names can fold onto ASCII letters (the Kelvin sign onto k),
// so those always go to the pattern.
bool mayBeSecretName(std::string_view last) {
  if (last.empty() || last.front() == '.' || !isAscii(last)) return true;
  static constexpr std::string_view kWords[] = {"id_", "credentials", "secret", "service"};
  static constexpr std::string_view kExtensions[] = {"pem",  "key", "p12",  "pfx",     "keystore",
                                                     "jks",  "kdbx", "ovpn", "tfstate", "backup"};
  if (const char first = lowerAscii(last.front()); first == 'i' || first == 'c' || first == 's') {
    for (std::string_view word : kWords) {
      if (startsIgnoringCase(last, word)) return true;
    }
  }
  const size_t dot = last.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = last.substr(dot + 1);
  if (ext.size() < 3 || ext.size() > 8) return false;
  for (std::string_view e : kExtensions) {
    if (equalsIgnoringCase(ext, e)) return true;
  }
  return false;
}

bool isSecretName(std::string_view last) {
  if (!mayBeSecretName(last)) return false;
  if (isValidUtf8(last)) return RE2::FullMatch(last, secretFileRE());
  // In UTF-8 mode RE2 matches nothing across a byte that is not UTF-8; such a name is
  // judged as it would be shown, with U+FFFD in place of the bad bytes.
  return RE2::FullMatch(toValidUtf8(last), secretFileRE());
}

bool isSecretDir(std::string_view element) {
  if (isAscii(element)) {
    if (element.size() < 4 || element.size() > 7) return false;
    for (std::string_view dir : kSecretDirs) {
      if (equalsIgnoringCase(element, dir)) return true;
    }
    return false;
  }
  if (element.size() > 7 * 4) return false;  // no longer name could lower-case to one of them
  const std::string lower = lowerUnicode(element);
  for (std::string_view dir : kSecretDirs) {
    if (lower == dir) return true;
  }
  return false;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

const Error& errOutsideFolder() {
  static const Error e("outside the allowed folder");
  return e;
}

const Error& errSecretFile() {
  static const Error e("secret file");
  return e;
}

bool isWindowsDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  // Windows ignores spaces at the end of the base name: "nul .txt" is the device too.
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  if (base.size() < 3 || base.size() > 8) return false;
  std::string upper;
  for (size_t i = 0; i < base.size();) {
    bool valid = true;
    size_t start = i;
    char32_t cp = decodeUtf8(base, i, valid);
    if (cp >= 'a' && cp <= 'z') {
      upper += static_cast<char>(cp - 32);
    } else if (cp == 0x131) {  // dotless i upper-cases to I
      upper += 'I';
    } else if (cp == 0x17F) {  // long s upper-cases to S
      upper += 'S';
    } else {
      upper.append(base.substr(start, i - start));
    }
  }
  static constexpr std::string_view kNames[] = {
      "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
      "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$",
      // Windows reads the superscript digits one to three as digits in these names.
      "COM\u00B9", "COM\u00B2", "COM\u00B3", "LPT\u00B9", "LPT\u00B2", "LPT\u00B3"};
  for (std::string_view n : kNames) {
    if (upper == n) return true;
  }
  return false;
}

namespace {

// The path split for the secret test: the last element (trailing separators ignored) and
// the folder part before it.
struct SplitPath {
  std::string_view folder, last;
};

SplitPath splitPath(std::string_view path) {
  std::string_view trimmed = path;
  while (!trimmed.empty() && isSeparator(trimmed.back())) trimmed.remove_suffix(1);
  size_t lastStart = trimmed.size();
  while (lastStart > 0 && !isSeparator(trimmed[lastStart - 1])) --lastStart;
  return {trimmed.substr(0, lastStart), trimmed.substr(lastStart)};
}

bool anySecretDir(std::string_view folder) {
  for (size_t i = 0; i < folder.size();) {
    size_t j = i;
    while (j < folder.size() && !isSeparator(folder[j])) ++j;
    if (j > i && isSecretDir(folder.substr(i, j - i))) return true;
    i = j + 1;
  }
  return false;
}

bool neverReadMatch(std::string_view path, std::string_view last, const std::vector<std::string>& neverRead) {
  if (neverRead.empty()) return false;
  // The patterns are matched against the whole text with forward slashes only.
  std::string whole(path);
  std::replace(whole.begin(), whole.end(), '\\', '/');
  for (const std::string& raw : neverRead) {
    std::string pattern(wall::trimSpace(raw));
    if (pattern.empty()) continue;
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    if (wall::globMatch(pattern, whole) || wall::globMatch(pattern, last)) return true;
  }
  return false;
}

}  // namespace

bool IsSecret(std::string_view path, const std::vector<std::string>& neverRead) {
  const SplitPath p = splitPath(path);
  return isSecretName(p.last) || isSecretDir(p.last) || anySecretDir(p.folder) ||
         neverReadMatch(path, p.last, neverRead);
}

bool SecretPaths::operator()(std::string_view path) {
  const SplitPath p = splitPath(path);
  if (p.folder != folder_) {
    folder_.assign(p.folder);
    folderSecret_ = anySecretDir(p.folder);
  }
  return isSecretName(p.last) || isSecretDir(p.last) || folderSecret_ || neverReadMatch(path, p.last, neverRead_);
}

bool inside(std::string_view root, std::string_view path) { return wall::insideUnder(root, path, wall::hostPathRules()); }

Result<std::string> SafePath(std::string_view root, std::string_view rel, const std::vector<std::string>& neverRead) {
  auto outside = [] { return fail(errOutsideFolder()); };

  if (rel.empty() || rel.size() > kMaxRelBytes || rel.find_first_of(kForbidden) != std::string_view::npos ||
      rel.front() == '/' || rel.front() == '~') {
    return outside();
  }
  // Job paths arrive as JSON text; bytes that are not UTF-8 cannot name a file on
  // Windows and would not survive the caller's conversions.
  if (!isValidUtf8(rel)) return outside();

  std::vector<std::string_view> elements = cleanElements(rel);
  if (elements.empty() || elements.front().starts_with("..")) return outside();
  for (std::string_view e : elements) {
    if (e == ".." || isWindowsDeviceName(e) || e.back() == '.' || e.back() == ' ') return outside();
  }
  if (IsSecret(joinElements(elements, '/'), neverRead)) return fail(errSecretFile());

  auto real = platform::resolveLinks(root);
  if (!real) return outside();

  const char sep = wall::hostPathRules().windowsForm ? '\\' : '/';
  std::string full = *real;
  std::vector<size_t> ends;  // ends[k]: length of the real folder joined with the first k elements
  ends.push_back(full.size());
  for (std::string_view e : elements) {
    if (full.empty() || (full.back() != sep && full.back() != '/')) full += sep;
    full += e;
    ends.push_back(full.size());
  }

  // The nearest entry that exists, the full path itself first; a link at its end is
  // looked at, not followed.
  size_t k = elements.size();
  while (true) {
    auto presence = platform::entryPresence(std::string_view(full).substr(0, ends[k]));
    if (presence == platform::Presence::present) break;
    if (presence == platform::Presence::unknown || k == 0) return outside();
    --k;
  }
  std::string_view existing = std::string_view(full).substr(0, ends[k]);
  auto resolved = platform::resolveLinks(existing);
  if (!resolved || !inside(*real, *resolved)) return outside();
  // A link inside may lead to a secret place under a harmless name: where the path really
  // leads is judged as well.
  std::string realRel = resolved->substr(std::min(real->size(), resolved->size()));
  while (!realRel.empty() && isSeparator(realRel.front())) realRel.erase(0, 1);
  for (size_t i = k; i < elements.size(); ++i) {
    if (!realRel.empty()) realRel += '/';
    realRel += elements[i];
  }
  if (!realRel.empty() && IsSecret(realRel, neverRead)) return fail(errSecretFile());
  // A link as the last element is refused even when it stays inside: the caller would
  // write through it. As a parent folder it is fine, having resolved inside.
  if (k == elements.size() && platform::isLink(full)) return outside();
  return full;
}

}  // namespace hv
