#include "jobs/command_sandbox.h"

#include <algorithm>
#include <set>
#include <string_view>

#include "config/app_dir.h"
#include "platform/dir_list.h"
#include "platform/fs.h"
#include "platform/protect.h"
#include "wall/path_guard.h"

namespace hv {

namespace {

// In the home folder, written by package managers and build tools during test runs.
constexpr std::string_view kHomeWritable[] = {
    ".cache",           // XDG caches: pip, Go's build cache, node-gyp, ...
    ".npm",             ".yarn",          ".pnpm-store",     ".bun/install/cache", ".deno",
    ".cargo/registry",  ".cargo/git",     ".m2/repository",  ".gradle/caches",     ".gradle/wrapper",
    ".gradle/native",   ".gradle/daemon", ".ivy2/cache",     ".sbt/boot",          ".nuget/packages",
    "go/pkg/mod",       ".pub-cache",
};

// In the home folder, the tools' own folders and files: toolchains, version managers,
// caches and settings that commands read.
constexpr std::string_view kHomeTools[] = {
    ".gitconfig",           ".config/git",           ".gitignore_global",       ".gitattributes",
    ".local/bin",           ".local/lib",            ".local/pipx",             ".local/share/pnpm",
    ".local/share/mise",    ".local/share/pypoetry", ".local/share/virtualenvs", ".local/share/uv",
    ".local/share/fnm",     ".nvm",                  ".volta",                  ".fnm",
    ".bun",                 ".deno",                 ".npm-global",             ".pyenv",
    ".rbenv",               ".rvm",                  ".gem",                    ".cargo",
    ".rustup",              "go",                    ".sdkman",                 ".asdf",
    ".jdks",                ".m2",                   ".gradle",                 ".ivy2",
    ".sbt",                 ".dotnet",               ".nuget/packages",         ".pub-cache",
    ".ghcup",               ".cabal",                ".stack",                  ".opam",
    ".elan",                ".cache",                ".npm",                    ".yarn",
    ".pnpm-store",
};

// In the home folder, where credentials live: never granted, even inside a granted folder.
constexpr std::string_view kHomeCredentials[] = {
    ".ssh",          ".aws",         ".gnupg",           ".kube",
    ".docker",       ".azure",       ".config/gh",       ".config/hub",
    ".config/gcloud", ".config/op",  ".netrc",           ".git-credentials",
    ".npmrc",        ".pypirc",      ".yarnrc",          ".yarnrc.yml",
    ".cargo/credentials", ".cargo/credentials.toml", ".m2/settings.xml", ".m2/settings-security.xml",
    ".gradle/gradle.properties", ".local/share/keyrings", ".password-store", ".terraform.d",
    ".vault-token",  ".mozilla",     ".config/google-chrome", ".config/chromium",
};

std::string envValue(const std::vector<std::string>& env, std::string_view name) {
  std::string value;
  for (const auto& e : env) {
    if (e.size() > name.size() && e[name.size()] == '=' && std::string_view(e).starts_with(name)) {
      value = e.substr(name.size() + 1);  // the last entry counts
    }
  }
  return value;
}

// The real location of an existing path; empty when there is none.
fs::path existing(const fs::path& p) { return platform::sandboxRealPath(p); }

// The real location where it exists, else the absolute path as written.
fs::path located(const fs::path& p) {
  fs::path real = existing(p);
  return real.empty() ? p.lexically_normal() : real;
}

// Lexically: is `p` `tree` itself or beneath it. Both are normal absolute paths.
bool within(const fs::path& tree, const fs::path& p) {
  const auto& t = tree.native();
  const auto& s = p.native();
  if (!s.starts_with(t)) return false;
  return s.size() == t.size() || t.back() == fs::path::preferred_separator || s[t.size()] == fs::path::preferred_separator;
}

class Grants {
 public:
  // hidden: not granted unless granted on its own; never: not granted at all.
  Grants(std::vector<fs::path> hidden, std::vector<fs::path> never) : hidden_(std::move(hidden)), never_(std::move(never)) {}

  // Grants `p` (its real location) apart from whatever hidden or never-granted path it holds.
  // With `guard`, a path the path guard calls secret is left out too.
  void add(const fs::path& p, bool write, bool guard) { addReal(existing(p), write, guard); }
  // The same for a path already real; nothing for an empty one.
  void addReal(const fs::path& real, bool write, bool guard) {
    if (real.empty()) return;
    for (const auto& n : never_) {
      if (within(n, real)) return;
    }
    if (guard && IsSecret(pathText(real), {})) return;
    around(real, write, guard);
  }

  // True when `p` is one of the hidden paths itself.
  bool hidden(const fs::path& p) const { return std::ranges::find(hidden_, p) != hidden_.end(); }

  platform::Sandbox take() { return std::move(out_); }

 private:
  bool holdsDenied(const fs::path& tree) const {
    auto strictlyIn = [&](const fs::path& d) { return d != tree && within(tree, d); };
    return std::ranges::any_of(hidden_, strictlyIn) || std::ranges::any_of(never_, strictlyIn);
  }

  bool denied(const fs::path& p) const {
    return std::ranges::find(hidden_, p) != hidden_.end() || std::ranges::find(never_, p) != never_.end();
  }

  // Landlock grants whole trees, so a tree that holds a denied path is granted as its
  // entries instead, down along the way to each denied path.
  void around(const fs::path& tree, bool write, bool guard) {
    if (!holdsDenied(tree)) {
      out_.grants.push_back({tree, write});
      return;
    }
    auto entries = platform::listDirectory(tree);
    if (!entries) return;
    for (const auto& e : *entries) {
      // A link is followed by the kernel to its target, which is granted on its own or not.
      if (e.kind == platform::EntryKind::symlink) continue;
      fs::path p = tree / u8path(e.name);
      if (denied(p)) continue;
      if (guard && IsSecret(pathText(p), {})) continue;
      if (e.kind == platform::EntryKind::directory) {
        around(p, write, guard);
      } else {
        out_.grants.push_back({p, write});
      }
    }
  }

  std::vector<fs::path> hidden_;
  std::vector<fs::path> never_;
  platform::Sandbox out_;
};

// Only a folder that exists can be granted, so a tool that makes its cache on first use
// would fail inside the sandbox where it works outside. The XDG cache folder, and each
// tool's cache folder in a tool folder the home already holds (.cargo, .gradle, go, ...),
// are made beforehand; a home without a tool gets nothing of it.
void makeCacheFolders(const fs::path& home, const std::set<std::string, std::less<>>& homeNames) {
  for (auto rel : kHomeWritable) {
    const size_t slash = rel.find('/');
    const bool inUse = slash == std::string_view::npos ? rel == ".cache" : homeNames.contains(rel.substr(0, slash));
    std::error_code ec;
    if (inUse && !fs::exists(home / u8path(rel), ec)) (void)platform::makeDirsPrivate(home / u8path(rel));
  }
}

}  // namespace

platform::Sandbox commandSandbox(const fs::path& folder, const std::vector<std::string>& env) {
  platform::SandboxLayout layout = platform::sandboxLayout();
  std::string homeText = envValue(env, "HOME");
  fs::path home = homeText.empty() ? fs::path() : located(u8path(homeText));
  std::string tmpText = envValue(env, "TMPDIR");
  fs::path temp = located(tmpText.empty() ? layout.temp : u8path(tmpText));

  std::vector<fs::path> hidden;
  for (const auto& t : layout.privateTrees) hidden.push_back(located(t));
  if (home.is_absolute()) hidden.push_back(home);
  if (temp.is_absolute()) hidden.push_back(temp);
  // The home folder's entries, read once: the tables name far more than any home holds.
  std::set<std::string, std::less<>> homeNames;
  if (home.is_absolute()) {
    if (auto entries = platform::listDirectory(home)) {
      for (auto& e : *entries) homeNames.insert(std::move(e.name));
    }
    makeCacheFolders(home, homeNames);
    homeNames.insert(".cache");
  }
  auto inHome = [&](std::string_view rel) {
    if (!homeNames.contains(rel.substr(0, rel.find('/')))) return fs::path();
    return existing(home / u8path(rel));
  };
  std::vector<fs::path> never;
  for (auto rel : kHomeCredentials) never.push_back(inHome(rel));
  for (const fs::path& own : {appDir(), platform::sealKeyFolder()}) never.push_back(existing(own));
  std::erase(never, fs::path());
  Grants g(std::move(hidden), std::move(never));

  fs::path root = existing(folder);
  g.add(folder, true, false);
  // A TMPDIR that is the home folder, holds it, or is a root is no temporary folder to grant.
  bool tempHoldsHome = home.is_absolute() && within(temp, home);
  if (!tempHoldsHome && std::ranges::find(layout.roots, temp) == layout.roots.end()) g.add(temp, true, true);
  for (const auto& d : layout.devices) g.add(d, true, true);
  for (const auto& r : layout.roots) g.add(r, false, true);
  for (auto rel : kHomeWritable) g.addReal(inHome(rel), true, true);
  for (auto rel : kHomeTools) g.addReal(inHome(rel), false, true);
  std::string path = envValue(env, "PATH");
  std::set<std::string, std::less<>> seen;
  for (size_t start = 0; start <= path.size();) {
    size_t end = std::min(path.find(layout.pathListSeparator, start), path.size());
    std::string_view entry = std::string_view(path).substr(start, end - start);
    start = end + 1;
    if (!seen.insert(std::string(entry)).second) continue;
    fs::path dir = located(u8path(entry));
    // Never the home folder or a temporary tree as a whole: a tools folder below them is fine.
    if (!dir.is_absolute() || g.hidden(dir)) continue;
    // Inside the allowed folder the folder's own grant already covers it.
    if (!root.empty() && within(root, dir)) continue;
    g.add(dir, false, true);
  }
  return g.take();
}

std::string commandSandboxLine() {
  platform::SandboxSupport s = platform::sandboxSupport();
  if (s.abi > 0) return "commands run inside the kernel sandbox (Landlock ABI " + std::to_string(s.abi) + ")";
  return "commands run without the kernel sandbox: " + s.why;
}

}  // namespace hv
