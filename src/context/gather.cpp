/*
 * Builds a task's context. It lists the project and scores each listed path by its file name and
 * by the task's words. It then reads the best-scoring files in score order within count and byte
 * limits, redacts them and keeps their marker maps apart from the text. Last it adds the rules
 * text and the listing. scanWall bundles the settings-based secret test, path guard and redaction
 * that gather uses, and toJson turns the result into the event's data.
 */
#include "context/gather.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.h"
#include "context/read_text.h"
#include "context/trim_space.h"
#include "context/words.h"
#include "wall/path_guard.h"

namespace hv {

namespace {

// A bonus for well-known manifest and entry-point names, matched exactly against the lowered last
// part of the path.
constexpr std::array<std::pair<std::string_view, int>, 22> kNameScores = {{
    {"readme.md", 6},      {"package.json", 8},   {"pyproject.toml", 8}, {"requirements.txt", 6},
    {"go.mod", 8},         {"cargo.toml", 8},     {"composer.json", 8},  {"pom.xml", 6},
    {"build.gradle", 6},   {"tsconfig.json", 4},  {"vite.config.ts", 3}, {"vite.config.js", 3},
    {"next.config.js", 3}, {"manage.py", 4},      {"app.py", 5},         {"main.py", 5},
    {"index.js", 4},       {"index.ts", 4},       {"main.go", 5},        {"app.jsx", 4},
    {"app.tsx", 4},        {"app.vue", 4},
}};

int nameScore(std::string_view lowerName) {
  for (const auto& [name, score] : kNameScores) {
    if (name == lowerName) return score;
  }
  return 0;
}

struct Cand {
  const std::string* p;
  int score;
};

int64_t perFileLimit(int64_t maxFileBytes) {
  // Limits outside 1 to kMaxChosenFileBytes fall back to it: 0 gives 120000, while 50000 stays
  // 50000.
  return maxFileBytes >= 1 && maxFileBytes <= kMaxChosenFileBytes ? maxFileBytes : kMaxChosenFileBytes;
}

// The rules file is read only from a real .halvergan folder of the project and only when
// it is a file of its own: a link there could hand out any file of the computer.
bool plainRulesFile(const fs::path& folder, const fs::path& file) {
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory || ec) return false;
  return fs::symlink_status(file, ec).type() == fs::file_type::regular && !ec;
}

std::string projectRules(const fs::path& root, std::string_view personal) {
  const fs::path folder = root / ".halvergan";
  const fs::path path = folder / "rules.md";
  if (!plainRulesFile(folder, path)) return std::string(personal);
  // A rules file above kMaxRulesBytes is not read at all, so only the personal rules remain.
  auto file = readText(path, kMaxRulesBytes);
  if (!file) return std::string(personal);
  // With no personal rules, the joined text starts with a newline that trimSpace removes. The
  // trimmed view points into joined, so it is copied before joined goes away.
  std::string joined = std::string(personal) + "\n" + *file;
  return std::string(trimSpace(joined));
}

}  // namespace

int scorePath(std::string_view path, const std::vector<std::string>& taskWords) {
  size_t slash = path.rfind('/');
  std::string lowerPath = lowerUnicode(path);
  std::string lowerLast = lowerUnicode(slash == std::string_view::npos ? path : path.substr(slash + 1));
  int score = nameScore(lowerLast);
  for (const auto& w : taskWords) {
    // A word in the file name adds 10, and one found only elsewhere in the path adds 4. For
    // "src/app.py" and ["app"] that is 5 for the name, plus 10, plus 1 for being at most one level
    // deep: 16.
    if (lowerLast.find(w) != std::string::npos) {
      score += 10;
    } else if (lowerPath.find(w) != std::string::npos) {
      score += 4;
    }
  }
  if (std::count(path.begin(), path.end(), '/') <= 1) score += 1;
  return score;
}

GatherResult gather(const fs::path& root, std::string_view task, const std::vector<std::string>& skip,
                    std::string_view rules, const ScanWall& wall) {
  SecretTest isSecret = wall.isSecret;  // a copy of its own: the test keeps state while walking
  ProjectFiles listed = walkProject(root, skip, isSecret);
  std::vector<std::string> taskWords = words(task);

  std::vector<Cand> cands;
  for (const auto& p : listed.files) {
    int s = scorePath(p, taskWords);
    if (s > 0) cands.push_back(Cand{&p, s});
  }
  // stable_sort keeps equal scores in the listing's ascending path order.
  std::stable_sort(cands.begin(), cands.end(), [](const Cand& a, const Cand& b) { return a.score > b.score; });

  GatherResult out;
  Gathered& g = out.gathered;
  g.SkippedSecrets = listed.secrets;
  int64_t limit = perFileLimit(wall.maxFileBytes);
  int64_t total = 0;
  for (const Cand& c : cands) {
    // Both limits are checked before each read, so the last file taken may carry the total past
    // kChosenBytesStop. The sizes counted are those before redaction.
    if (g.Files.size() >= kMaxChosenFiles || total >= kChosenBytesStop) break;
    std::optional<fs::path> file = wall.safePath(root, *c.p);
    if (!file) continue;
    std::optional<std::string> text = readText(*file, limit);
    if (!text) continue;
    MarkerMap markers;
    g.Files.emplace(*c.p, wall.redact(*text, markers));
    out.markers.emplace(*c.p, std::move(markers));
    total += static_cast<int64_t>(text->size());
  }
  g.Rules = projectRules(root, rules);
  g.Tree = std::move(listed.files);
  return out;
}

ScanWall scanWall(const WallSettings& ws) {
  ScanWall w;
  // mutable, so the lambda's own SecretPaths copy can be called even when that call changes it.
  w.isSecret = [isSecret = SecretPaths(ws.NeverRead)](std::string_view rel) mutable { return isSecret(rel); };
  w.safePath = [neverRead = ws.NeverRead](const fs::path& root, std::string_view rel) -> std::optional<fs::path> {
    auto p = SafePath(pathText(root), rel, neverRead);
    if (!p) return std::nullopt;
    return u8path(*p);
  };
  w.redact = [](std::string_view text, MarkerMap& markers) { return Redact(text, markers); };
  w.maxFileBytes = ws.MaxFileBytes;
  return w;
}

GatherResult gather(const fs::path& root, std::string_view task, const std::vector<std::string>& skip,
                    std::string_view rules, const WallSettings& ws) {
  return gather(root, task, skip, rules, scanWall(ws));
}

json::OrderedJson toJson(const Gathered& g) {
  json::OrderedJson o = json::OrderedJson::object();
  if (g.Tree.empty()) {
    o["tree"] = nullptr;
  } else {
    json::OrderedJson tree = json::OrderedJson::array();
    // Paths and texts pass through toValidUtf8 because JSON text must be valid UTF-8.
    for (const auto& p : g.Tree) tree.push_back(toValidUtf8(p));
    o["tree"] = std::move(tree);
  }
  json::OrderedJson files = json::OrderedJson::object();
  for (const auto& [p, text] : g.Files) files[toValidUtf8(p)] = toValidUtf8(text);
  o["files"] = std::move(files);
  o["rules"] = toValidUtf8(g.Rules);
  o["skipped_secrets"] = g.SkippedSecrets;
  return o;
}

}  // namespace hv
