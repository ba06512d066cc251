/*
 * Tests the command guard: SplitCommand turns a command line into words without a shell, and
 * CheckCommand decides whether a command is allowed, asked about or refused, with a reason, from
 * the wall settings, the commands allowed once and the project root. The cases of
 * DecidesInRuleOrder are grouped by the rule that decides them, and a command settled by an
 * earlier rule never reaches a later one.
 */
#include "wall/command_guard.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/links.h"
#include "support/temp_dir.h"
#include "wall/command_tables.h"

namespace hv {
namespace {

// The message SplitCommand gives for a shell character; CheckCommand puts Refused: in front of it.
const std::string kShellChars = "contains shell characters (; & | < > ` $ % ^ !)";

using Words = std::vector<std::string>;

// The cases pin the splitting rules: either quote kind groups text and joins with what touches it,
// an empty pair gives an empty word, only spaces and tabs separate words though other white space
// is trimmed at the ends, a backslash is literal, and bytes that are not valid UTF-8 become
// U+FFFD.
TEST(SplitCommand, SplitsWithoutAShell) {
  struct Case {
    std::string text;
    Words words;        // when split
    std::string error;  // otherwise
  };
  const Case cases[] = {
      {"  npm   run  lint  ", {"npm", "run", "lint"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"''", {""}},
      {"npm test \"\"", {"npm", "test", ""}},
      {"echo \"it's\"", {"echo", "it's"}},
      {"echo 'say \"hi\"'", {"echo", "say \"hi\""}},
      {"a\tb", {"a", "b"}},
      {"a\vb", {"a\vb"}},  // other white space is an ordinary character
      {"a\u00A0b", {"a\u00A0b"}},
      {"\u00A0npm test\u3000", {"npm", "test"}},  // but it is trimmed at the ends
      {"C:\\x\\y", {"C:\\x\\y"}},  // no escape character
      {"a\xff" "b", {"a\uFFFDb"}},
      {"'\xfe'", {"\uFFFD"}},
      {std::string(300, 'a'), {std::string(300, 'a')}},
      {"   ", {}, "empty or too long"},
      {"", {}, "empty or too long"},
      {std::string(301, 'a'), {}, "empty or too long"},
      {"  " + std::string(300, 'a') + "  ", {std::string(300, 'a')}},
      {"npm test && npm run lint", {}, kShellChars},
      {"echo %PATH%", {}, kShellChars},
      {"echo $HOME", {}, kShellChars},
      {"npm test!", {}, kShellChars},
      {"a\nb", {}, kShellChars},
      {"a\rb", {}, kShellChars},
      {"echo `x`", {}, kShellChars},
      {"a^b", {}, kShellChars},
      {"x > y", {}, kShellChars},
      {"x ; y", {}, kShellChars},
      {"\xe2;", {}, kShellChars},  // a broken sequence does not hide the next character
      {"\xf0\x9f|", {}, kShellChars},
      {"echo 'it", {}, "unclosed quote"},
      {"echo \"it'", {}, "unclosed quote"},
  };
  // The limit of 300 applies after trimming: 300 letters pass even with spaces around them, 301
  // fail, and so does text that trims to nothing; a shell character is refused anywhere, newlines
  // and a character right after a broken multibyte sequence included.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = SplitCommand(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.words);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), c.error);
    }
  }
}

TEST(CommandTables, HoldEveryProgram) {
  // The table sizes are pinned, so adding or removing any entry changes this test.
  EXPECT_EQ(wall::dangerousPrograms().size(), 79u);
  EXPECT_EQ(wall::dangerousPrograms().at("invoke-webrequest"), "downloads from the internet");
  EXPECT_EQ(wall::dangerousPrograms().at("robocopy"), "copies files");
  EXPECT_EQ(wall::databaseClients().size(), 9u);
  EXPECT_EQ(wall::deployTools().size(), 18u);
  EXPECT_EQ(wall::refusedGitCommands().size(), 13u);
  EXPECT_EQ(wall::readOnlyGitCommands().size(), 8u);
}

// Starts from the default wall settings and applies one change, so each named setting below
// differs from the defaults in a single way.
WallSettings with(const std::function<void(WallSettings&)>& change) {
  WallSettings ws = defaultWall();
  change(ws);
  return ws;
}

// Refusals come first: a command that cannot be split, a dangerous program matched without case or
// .exe, a program called by path other than ./gradlew or ./mvnw.cmd, an argument reaching outside
// the root, a secret file, or a refused git command; as the rm -rf x and git push cases show,
// neither the list nor allow-once lifts such a refusal.
TEST(CheckCommand, DecidesInRuleOrder) {
  test::TempDir folder;
  // The root is passed with links resolved by the platform helper.
  const std::string root = *platform::resolveLinks(pathText(folder.path()));
  const WallSettings all = defaultWall();
  const WallSettings askEvery = with([](WallSettings& w) { w.Level = "ask_every"; });
  const WallSettings noDatabase = with([](WallSettings& w) { w.BlockDatabase = false; });
  const WallSettings noDeploy = with([](WallSettings& w) { w.BlockDeploy = false; });
  const WallSettings noInstall = with([](WallSettings& w) { w.BlockInstall = false; });
  const WallSettings listed = with([](WallSettings& w) {
    w.AllowedCommands = {" make ", "make docs", "psql -f x.sql", "npm publish", "rm -rf x", "git push"};
  });
  const WallSettings listedNoDatabase = with([](WallSettings& w) {
    w.BlockDatabase = false;
    w.AllowedCommands = {"psql -f x.sql"};
  });
  const WallSettings neverLogs = with([](WallSettings& w) { w.NeverRead = {"*.log"}; });

  const std::string byPath = "Refused: programs must be called by name, not by path";
  // Reaching outside covers .., ~, drive letters (even é:), UNC and // paths, while tests/.. stays
  // inside and /p:Configuration=Release is not taken as a path.
  const std::string outside = "Refused: points outside the project folder";
  const std::string notKnown = "Not a known test or build command";
  const std::string deploy = "Deploys or publishes your project";

  // Each case runs text against one of the settings above, with a set of commands allowed once,
  // and gives the expected verdict and reason.
  struct Case {
    std::string text;
    const WallSettings* settings;
    AllowOnce once;
    Verdict verdict;
    std::string reason;
  };
  // Asks come next: ask_every asks about everything unless the exact text, trailing space
  // included, is allowed once; git subcommands that change history ask and name the subcommand,
  // and deleting a branch asks on its own; database, deploy and install protections ask even for
  // listed commands, and turning one off only sends the command on to the last rules, where it is
  // allowed if listed.
  const Case cases[] = {
      {"npm test", &all, {}, verdictAllow, ""},
      {"npm test", &askEvery, {}, verdictAsk, "You asked to approve every step"},
      {"npm test", &askEvery, {"npm test"}, verdictAllow, ""},
      {"npm test", &askEvery, {"npm test "}, verdictAsk, "You asked to approve every step"},
      // Splitting failures.
      {"npm test && npm run lint", &all, {}, verdictRefuse, "Refused: " + kShellChars},
      {"echo 'it", &all, {}, verdictRefuse, "Refused: unclosed quote"},
      {"   ", &all, {"   "}, verdictRefuse, "Refused: empty or too long"},
      // Programs by path and dangerous programs.
      {"RM.EXE -rf build", &all, {}, verdictRefuse, "Refused: deletes files"},
      {"rm -rf x", &listed, {"rm -rf x"}, verdictRefuse, "Refused: deletes files"},
      {"PowerShell.exe -c x", &all, {}, verdictRefuse, "Refused: starts a shell"},
      {"start x", &all, {}, verdictRefuse, "Refused: opens programs"},
      {"C:\\tools\\rm.exe", &all, {}, verdictRefuse, byPath},
      {"bin/rm", &all, {}, verdictRefuse, byPath},
      {".\\gradlew test", &all, {}, verdictRefuse, byPath},
      {"./gradlew/x test", &all, {}, verdictRefuse, byPath},
      {"./gradlew\\x test", &all, {}, verdictRefuse, byPath},
      {"./gradlew test", &all, {}, verdictAllow, ""},
      {"./mvnw.cmd verify", &all, {}, verdictAllow, ""},
      // Arguments that point outside or touch secrets.
      {"pytest ../other", &all, {}, verdictRefuse, outside},
      {"pytest tests/../../x", &all, {}, verdictRefuse, outside},
      {"pytest tests\\..\\..\\x", &all, {}, verdictRefuse, outside},
      {"pytest tests/..\\..\\x", &all, {}, verdictRefuse, outside},  // mixed separators
      {"pytest ~/x", &all, {}, verdictRefuse, outside},
      {"pytest D:x", &all, {}, verdictRefuse, outside},
      {"pytest C:\\x", &all, {}, verdictRefuse, outside},
      {"pytest c:/x", &all, {}, verdictRefuse, outside},
      {"pytest \\\\srv\\x", &all, {}, verdictRefuse, outside},
      {"pytest //srv/x", &all, {}, verdictRefuse, outside},
      {"pytest \u00e9:x", &all, {}, verdictRefuse, outside},
      {"pytest tests/..", &all, {}, verdictAllow, ""},
      {"dotnet test /p:Configuration=Release", &all, {}, verdictAllow, ""},
      {"type .env", &all, {}, verdictRefuse, "Refused: touches a secret file"},
      {"pytest --rootdir .git/x", &all, {}, verdictRefuse, "Refused: touches a secret file"},
      {"pytest out.log", &neverLogs, {}, verdictRefuse, "Refused: touches a secret file"},
      // Git.
      {"git push origin main", &all, {}, verdictRefuse, "Refused: can lose work or publish code (git push)"},
      {"git push", &listed, {"git push"}, verdictRefuse, "Refused: can lose work or publish code (git push)"},
      {"GIT Reset --hard", &all, {}, verdictRefuse, "Refused: can lose work or publish code (git reset)"},
      {"git Status", &all, {}, verdictAllow, ""},
      {"git.exe log -p", &all, {}, verdictAllow, ""},
      {"git commit -m x", &all, {}, verdictAsk, "Changes your Git history (git commit)"},
      {"git", &all, {}, verdictAsk, "Changes your Git history (git )"},
      {"git branch -D old", &all, {}, verdictAsk, "Changes or deletes a branch"},
      {"git branch -D old", &all, {"git branch -D old"}, verdictAllow, "Allowed once by you"},
      {"git branch --delete old", &all, {}, verdictAsk, "Changes or deletes a branch"},
      {"git branch", &all, {}, verdictAllow, ""},
      {"git commit -m publish", &noDeploy, {}, verdictAsk, "Changes your Git history (git commit)"},
      // Protections.
      {"psql -f x.sql", &all, {}, verdictAsk, "Database command: can change or delete data"},
      {"psql -f x.sql", &listed, {}, verdictAsk, "Database command: can change or delete data"},
      {"psql -f x.sql", &noDatabase, {}, verdictAsk, notKnown},
      {"psql -f x.sql", &listedNoDatabase, {}, verdictAllow, ""},
      {"npm publish", &all, {}, verdictAsk, deploy},
      {"npm publish", &listed, {}, verdictAsk, deploy},
      {"npm publish", &all, {"npm publish"}, verdictAllow, "Allowed once by you"},
      {"docker ps", &all, {}, verdictAsk, deploy},
      {"docker ps", &noDeploy, {}, verdictAsk, notKnown},
      {"npm run Deploy", &all, {}, verdictAsk, deploy},
      {"npm install left-pad", &all, {}, verdictAsk, "Installs a new package from the internet"},
      {"npm install left-pad", &noInstall, {}, verdictAsk, notKnown},
      {"npx create-vite app", &all, {}, verdictAsk, "Installs a new package from the internet"},
      {"python manage.py migrate", &all, {}, verdictAsk, "Changes the database"},
      {"python manage.py migrate", &noDatabase, {}, verdictAsk, notKnown},
      {"npm run test", &all, {}, verdictAllow, ""},
      // The last rules.
      {"make", &all, {}, verdictAsk, notKnown},
      {"make", &listed, {}, verdictAllow, ""},
      {"  make  ", &listed, {}, verdictAllow, ""},
      {"make docs", &listed, {}, verdictAllow, ""},
      {"make  docs", &listed, {}, verdictAsk, notKnown},
      {"Make docs", &listed, {}, verdictAsk, notKnown},
      {"make docs", &all, {"make docs"}, verdictAllow, "Allowed once by you"},
      {"make  docs", &all, {"make docs"}, verdictAsk, notKnown},
      {"\"\"", &all, {}, verdictAsk, notKnown},
  };
  // Last rules: known test and build commands are allowed, a listed entry is trimmed but must
  // otherwise match exactly, spacing and case included, as must allow-once text, and anything else
  // asks as not known.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Allow-once can pass a protected command, as npm publish shows, with the reason Allowed once
    // by you, which listed commands never carry.
    CommandCheck got = CheckCommand(c.text, c.once, *c.settings, root);
    EXPECT_EQ(got.verdict, c.verdict);
    EXPECT_EQ(got.reason, c.reason);
    // words is empty exactly when the text could not be split, whatever the verdict.
    EXPECT_EQ(got.words.empty(), !SplitCommand(c.text).has_value());
  }
}

TEST(CheckCommand, ReturnsTheWordsAsWritten) {
  test::TempDir folder;
  // Matching ignores case, so NPM Test counts as npm test, yet words keeps the case as written
  // with the quotes removed.
  CommandCheck got = CheckCommand("  NPM  Test \"a b\" ", {}, defaultWall(), pathText(folder.path()));
  EXPECT_EQ(got.verdict, verdictAllow);
  EXPECT_EQ(got.words, (Words{"NPM", "Test", "a b"}));
}

}  // namespace
}  // namespace hv
