// Every guard gives its ordinary answer to input made to break it: no crash, no hang, no
// exception (the sanitizer build checks the memory side).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/links.h"
#include "support/temp_dir.h"
#include "wall/command_guard.h"
#include "wall/path_guard.h"
#include "wall/recognisers.h"
#include "wall/redaction.h"
#include "wall/risky_change.h"

namespace hv {
namespace {

std::vector<std::string> hostileTexts() {
  std::string climb, dots, seps;
  for (int i = 0; i < 5000; ++i) climb += "../";
  return {
      std::string(1 << 20, 'a'),
      std::string(1 << 16, '/'),
      std::string(1 << 16, '.'),
      std::string(1 << 16, '\\'),
      climb,
      climb + "etc/passwd",
      "a/../../../b",
      std::string("\0", 1),
      std::string("npm\0test", 8),
      std::string("a\0/../.env", 10),
      "\xff\xfe\xfd",
      "\xc0\xaf..\xc0\xaf",        // overlong encodings of "/"
      "\xed\xa0\x80",              // a surrogate
      "\xf4\x90\x80\x80",          // beyond U+10FFFF
      "\xe2\x80",                  // cut short
      "' \" ' \"",
      "[[[[[[[[",
      "[hidden-[hidden-[hidden-",
      "-----BEGIN PRIVATE KEY-----",
      " \t\r\n\v\f",
      "",
  };
}

TEST(HostileInput, EveryGuardAnswers) {
  test::TempDir tmp;
  const std::string root = *platform::resolveLinks(pathText(tmp.path()));
  const std::vector<std::string> patterns = {"[", "[^", "[]", "[a-", "*[", std::string(4096, '*'), "\xff[\xfe-",
                                             std::string("\0", 1)};
  WallSettings ws = defaultWall();
  ws.NeverRead = patterns;
  ws.AllowedCommands = hostileTexts();

  for (const std::string& text : hostileTexts()) {
    SCOPED_TRACE(text.substr(0, 40));
    // Accepted only as a path inside the folder; refused only with one of the two errors.
    for (auto safe : {SafePath(root, text, {}), SafePath(root, text, patterns)}) {
      if (safe) {
        EXPECT_TRUE(inside(root, *safe)) << *safe;
      } else {
        EXPECT_TRUE(safe.error().is(errOutsideFolder()) || safe.error().is(errSecretFile()));
      }
    }
    if (auto inRoot = SafePath(text, "a.txt", {})) {  // "////" is the system's root folder
      EXPECT_TRUE(inside(*platform::resolveLinks(text), *inRoot)) << *inRoot;
    }

    (void)IsSecret(text, patterns);
    (void)inside(text, text + "/x");
    (void)isWindowsDeviceName(text);

    CommandCheck check = CheckCommand(text, {text}, ws, root);
    EXPECT_TRUE(check.verdict == verdictAllow || check.verdict == verdictAsk || check.verdict == verdictRefuse);
    if (text.size() > 300) {
      EXPECT_EQ(check.verdict, verdictRefuse);
    }
    if (auto words = SplitCommand(text)) {
      EXPECT_FALSE(words->empty());
      (void)isTestCommand(*words);
      (void)isInstall(progName(words->front()), *words);
    }

    MarkerMap markers;
    std::string hidden = Redact(text, markers);
    if (markers.empty()) {
      EXPECT_EQ(hidden, text);
    }
    EXPECT_EQ(Unredact(hidden, markers), text);

    (void)ControlsCommands(text);
    (void)RiskyAdded(text, text + "\n" + text);
  }
}

TEST(HostileInput, OverlongFolderIsRefused) {
  auto got = SafePath("/" + std::string(1 << 20, 'x'), "a.txt", {});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "outside the allowed folder");
}

}  // namespace
}  // namespace hv
