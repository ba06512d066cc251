/*
 * Keeps one connection's changeable state (wall settings, skip list, personal rules, pause flag,
 * folder list) behind mu for concurrent readers and writers. apply parses a greeting's settings
 * outside the lock and swaps the results in together. refreshSettings fetches a greeting for the
 * current folders and hands it to apply. setPaused updates memory first, then the configuration
 * file.
 */
#include "jobs/worker.h"

#include <algorithm>

#include "wall/trim.h"

namespace hv {

namespace {

constexpr int64_t kMiB = 1'048'576;

// Starts from the defaults and overrides a field only when its key holds a value of the right
// type; a settings value that is not an object yields the defaults. A list key that is missing or
// not a string becomes an empty list, not the default list.
WallSettings wallFrom(const json::Json& s) {
  WallSettings ws = defaultWall();
  if (!s.is_object()) return ws;
  auto text = [&](const char* key) -> const json::Json* {
    const json::Json* v = json::member(s, key);
    return v != nullptr && v->is_string() ? v : nullptr;
  };
  auto flag = [&](const char* key, bool& field) {
    const json::Json* v = json::member(s, key);
    if (v != nullptr && v->is_boolean()) field = v->get<bool>();
  };
  auto listOf = [&](const char* key) {
    const json::Json* v = json::member(s, key);
    return lines(v != nullptr ? *v : json::Json());
  };

  if (const json::Json* level = text("level")) ws.Level = level->get<std::string>();
  flag("wall_delete", ws.BlockDelete);
  flag("wall_database", ws.BlockDatabase);
  flag("wall_deploy", ws.BlockDeploy);
  flag("wall_install", ws.BlockInstall);
  ws.NeverRead = listOf("never_read");
  ws.AllowedCommands = listOf("allowed_commands");
  if (const json::Json* mb = json::member(s, "index_max_mb"); mb != nullptr && mb->is_number()) {
    double v = mb->get<double>();
    // Values outside 1 to 10 keep the default. Inside that range the fraction is dropped before
    // scaling, so 2.7 gives 2 * 1,048,576 = 2,097,152 bytes.
    if (v >= 1 && v <= 10) ws.MaxFileBytes = static_cast<int64_t>(v) * kMiB;
  }
  return ws;
}

}  // namespace

Worker::Worker(Config c, API a, std::function<void(std::string_view)> l)
    : cfg(std::move(c)), api(std::move(a)), log(std::move(l)), ws(defaultWall()), paused(cfg.Paused) {
  // An empty callback is replaced by one that does nothing, so log can be called without a check.
  if (!log) log = [](std::string_view) {};
}

std::vector<std::string> lines(const json::Json& value) {
  std::vector<std::string> out;
  if (!value.is_string()) return out;
  const std::string& text = value.get_ref<const std::string&>();
  size_t start = 0;
  // The <= bound also takes the text after the last newline. For example, "b\n a \n\n" yields "b",
  // "a" and two empty pieces; the empty pieces are dropped, giving ["a", "b"]. A non-string value
  // gives an empty list.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view piece = wall::trimSpace(std::string_view(text).substr(start, end - start));
    if (!piece.empty()) out.emplace_back(piece);
    start = end + 1;
  }
  std::sort(out.begin(), out.end());
  return out;
}

void Worker::apply(const Hello& hello) {
  WallSettings next = wallFrom(hello.Settings);
  const json::Json* skipValue = hello.Settings.is_object() ? json::member(hello.Settings, "index_skip") : nullptr;
  std::vector<std::string> nextSkip = lines(skipValue != nullptr ? *skipValue : json::Json());
  std::string nextRules;
  if (hello.Settings.is_object()) {
    const json::Json* r = json::member(hello.Settings, "personal_rules");
    if (r != nullptr && r->is_string()) nextRules = r->get<std::string>();
  }

  // Everything is computed before the lock is taken; the four fields are then replaced together,
  // so settings() never sees a mix of old and new values.
  std::lock_guard lock(mu);
  ws = std::move(next);
  skip = std::move(nextSkip);
  rules = std::move(nextRules);
  paused = hello.Paused;
}

void Worker::setPaused(bool on) {
  {
    std::lock_guard lock(mu);
    paused = on;
    cfg.Paused = on;
  }
  // Only the flag is written into the file as it is now: saving this connection's whole
  // record would undo an unlink or a folder change made since it was loaded.
  (void)updateConfig([on](Config& c) {
    c.Paused = on;
    return ok();
  });
  log(on ? "paused" : "resumed");
}

bool Worker::isPaused() const {
  std::lock_guard lock(mu);
  return paused;
}

void Worker::refreshSettings() {
  auto hello = api.Hello(folders());
  if (!hello) {
    log("could not load settings: " + hello.error().message());
    return;
  }
  apply(*hello);
}

Worker::Settings Worker::settings() const {
  std::lock_guard lock(mu);
  return Settings{ws, skip, rules};
}

std::vector<std::string> Worker::folders() const {
  std::lock_guard lock(mu);
  return cfg.Folders;
}

void Worker::setFolders(std::vector<std::string> list) {
  std::lock_guard lock(mu);
  cfg.Folders = std::move(list);
}

}  // namespace hv
