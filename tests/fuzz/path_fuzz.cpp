// SafePath over a small real tree with links, IsSecret and the never-read glob.
// Input: never-read patterns separated by tabs on the first line, then the relative path.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/links.h"
#include "wall/glob.h"
#include "wall/path_guard.h"

using namespace hv;
using hv::fuzz::check;

namespace {

namespace stdfs = std::filesystem;

// <tmp>/outside/secret.txt beside <tmp>/root, whose links lead inside, out, to secret
// places, nowhere and round in a loop.
struct Tree {
  std::string base, root;

  Tree() {
    std::string pattern = (stdfs::temp_directory_path() / "hv-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    base = *platform::resolveLinks(pattern);
    root = base + "/root";
    for (const char* dir : {"root/src/lib", "root/docs", "root/.git", "root/.ssh", "root/config", "outside"}) {
      stdfs::create_directories(base + "/" + dir);
    }
    for (const char* file : {"root/src/app.c", "root/src/lib/util.h", "root/docs/readme.md", "root/.env",
                             "root/.git/config", "root/.ssh/id_rsa", "root/config/app.yml", "root/build.log",
                             "outside/secret.txt"}) {
      std::FILE* f = std::fopen((base + "/" + file).c_str(), "w");
      if (!f) std::abort();
      std::fclose(f);
    }
    const std::pair<const char*, const char*> links[] = {
        {"src", "in_link"},           {"src/app.c", "file_link"},    {"../outside", "out_link"},
        {"../outside/secret.txt", "out_file"}, {"/etc", "abs_out"},  {"nowhere", "dangling"},
        {"loop_b", "loop_a"},         {"loop_a", "loop_b"},          {"..", "up"},
        {".", "self"},                {".git", "git_link"},          {".ssh", "keys"},
        {"config", "conf_link"},      {"../../docs", "src/lib/docs_link"},
    };
    for (auto [target, link] : links) stdfs::create_directory_symlink(target, root + "/" + link);
  }
  ~Tree() { stdfs::remove_all(base); }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

std::vector<std::string> patternsFrom(std::string_view line) {
  std::vector<std::string> out;
  while (!line.empty() && out.size() < 4) {
    size_t tab = line.find('\t');
    out.emplace_back(line.substr(0, tab));
    line = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
  }
  return out;
}

bool hasGlobCharacter(std::string_view s) { return s.find_first_of("*?[") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Tree& t = tree();
  std::string_view rest = hv::fuzz::asText(data, size);
  const std::vector<std::string> neverRead = patternsFrom(hv::fuzz::firstLine(rest));
  const std::string_view rel = rest;

  // The glob: a pattern without special characters matches only itself; "*" matches all.
  for (const std::string& p : neverRead) {
    const bool match = wall::globMatch(p, rel);
    if (!hasGlobCharacter(p)) check(match == (p == rel), "a plain pattern matches itself only", p);
  }
  check(wall::globMatch("*", rel), "* matches everything", rel);

  // Whatever the patterns say, a secret name stays secret. (The text as given may name a
  // secret that its clean form does not, as in ".git/../x": SafePath judges the clean form.)
  if (IsSecret(rel, {})) check(IsSecret(rel, neverRead), "never-read patterns only add secrets", rel);

  auto full = SafePath(t.root, rel, neverRead);
  if (!full) return 0;
  const std::string& p = *full;
  check(p.size() > t.root.size() + 1 && p.starts_with(t.root + "/"), "the result lies below the folder", p);
  check(inside(t.root, p), "the result is inside the folder", p);
  check(!IsSecret(p.substr(t.root.size() + 1), neverRead), "the clean path is not secret", p);
  check(!platform::isLink(p), "the last element is no link", p);

  // Where it really leads: the nearest existing entry, resolved, and what lies below it.
  std::string existing = p, below;
  while (platform::entryPresence(existing) != platform::Presence::present) {
    size_t slash = existing.rfind('/');
    below = existing.substr(slash) + below;
    existing.resize(slash);
  }
  auto real = platform::resolveLinks(existing);
  check(real.has_value(), "the existing part resolves", existing);
  check(inside(t.root, *real), "the real location is inside the folder", *real);
  const std::string realPath = *real + below;
  if (realPath != t.root) {
    check(!IsSecret(realPath.substr(t.root.size() + 1), neverRead), "the real location is not secret", realPath);
  }
  return 0;
}
