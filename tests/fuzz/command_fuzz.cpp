// SplitCommand and CheckCommand on any text, under each combination of protection settings
// that the first byte picks.
#include <filesystem>

#include "fuzz_check.h"
#include "common/text.h"
#include "wall/command_guard.h"

using namespace hv;
using hv::fuzz::check;

namespace {

bool hasShellCharacter(std::string_view word) {
  return word.find_first_of(";&|<>`$%^!\r\n") != std::string_view::npos;
}

WallSettings settingsFrom(uint8_t bits) {
  WallSettings ws = defaultWall();
  if (bits & 1) ws.Level = "ask_every";
  ws.BlockDatabase = !(bits & 2);
  ws.BlockDeploy = !(bits & 4);
  ws.BlockInstall = !(bits & 8);
  if (bits & 16) ws.NeverRead = {"*.log", "config/*.yml"};
  if (bits & 32) ws.AllowedCommands = {"make", "psql -f x.sql", "npm publish", "rm -rf x", "git push", "cmd"};
  return ws;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const WallSettings settings = settingsFrom(data[0]);
  const std::string_view text = hv::fuzz::asText(data + 1, size - 1);

  auto words = SplitCommand(text);
  if (words) {
    check(!words->empty(), "a split command has a word");
    for (const std::string& w : *words) {
      check(isValidUtf8(w), "words are UTF-8", w);
      check(!hasShellCharacter(w), "words hold no shell character", w);
      check(w.size() <= text.size() * 3, "words come from the text", w);
    }
  }

  // The folder the commands run in: this process's own working folder, which exists.
  static const std::string root = std::filesystem::current_path().string();
  const CommandCheck none = CheckCommand(text, {}, settings, root);
  if (!words) check(none.verdict == verdictRefuse, "text that does not split is refused", text);
  if (none.verdict == verdictAllow) {
    check(words && none.words == *words, "an allowed command runs the split words", text);
  }

  // Approving this very text once never overrides a refusal and never takes back an allow.
  const CommandCheck once = CheckCommand(text, AllowOnce{std::string(text)}, settings, root);
  if (none.verdict == verdictRefuse) check(once.verdict == verdictRefuse, "approval never lifts a refusal", text);
  if (none.verdict == verdictAllow) check(once.verdict == verdictAllow, "approval keeps an allow", text);
  if (none.verdict == verdictAsk) check(once.verdict == verdictAllow, "approval lets an asked command run", text);
  return 0;
}
