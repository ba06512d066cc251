// Attacks that a plan under the service's control can try on the wall, each next to the
// near misses that must still pass. Windows' rules are exercised on every system through
// CommandSystem; the host's own rules, file system included, run where the test runs
// (Linux, and Windows under Wine).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/arguments.h"
#include "platform/links.h"
#include "platform/system.h"
#include "support/temp_dir.h"
#include "wall/command_guard.h"
#include "wall/containment.h"
#include "wall/path_guard.h"
#include "wall/path_words.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace hv {
namespace {

const std::string kOutside = "Refused: points outside the project folder";
const std::string kSecret = "Refused: touches a secret file";
const std::string kMisleading = "Refused: names a file that Windows would open under another name";
const std::string kUnchanged = "Refused: holds a character that cannot reach the program unchanged";

bool onWindows() { return std::string(platform::osName()) == "windows"; }

struct Case {
  std::string text;
  std::string reason;  // "" for a command that runs now
};

WallSettings neverLogs() {
  WallSettings ws = defaultWall();
  ws.NeverRead = {"logs/*"};
  return ws;
}

void expectVerdicts(const CommandSystem& sys, std::string_view root, const std::vector<Case>& cases) {
  const WallSettings ws = neverLogs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CommandCheck got = CheckCommandOn(sys, c.text, {}, ws, root);
    EXPECT_EQ(got.reason, c.reason);
    EXPECT_EQ(got.verdict, c.reason.empty() ? verdictAllow : verdictRefuse);
  }
}

// Windows as the guard sees it, without its file system: a "\" word is judged by where
// it lies on the folder's drive.
CommandSystem windowsSystem() {
  CommandSystem sys;
  sys.windows = true;
  sys.passesUnchanged = [](std::string_view w, bool program) {
    return w.find('\0') == std::string_view::npos && !(program && w.find('"') != std::string_view::npos);
  };
  sys.rootEntry = [](std::string_view) {
    ADD_FAILURE() << "Windows has no root folder entries to ask about";
    return false;
  };
  sys.absoluteWord = [](std::string_view root, std::string_view abs, const std::vector<std::string>& neverRead) {
    auto rel = wall::relativeUnder(root, abs, {true, true});
    if (!rel) return Status(fail(errOutsideFolder()));
    if (IsSecret(*rel, neverRead)) return Status(fail(errSecretFile()));
    return ok();
  };
  return sys;
}

// Words and values judged the same on both systems.
const std::vector<Case>& commonCases() {
  static const std::vector<Case> cases = {
      // Near misses.
      {"npm test", ""},
      {"pytest tests/unit", ""},
      {"go vet ./...", ""},
      {"go test ./... -run=TestX", ""},
      {"dotnet test /p:Configuration=Release", ""},
      {"npm test -- --coverage=true --reporter=dot", ""},
      {"pytest --junitxml=out/report.xml", ""},
      {"pytest --x=", ""},
      {"pytest =.env", ""},  // not an option: a file named "=.env"
      {"pytest ./tests/./unit", ""},
      {"pytest logs", ""},
      // A NUL byte would end the word early for the child.
      {std::string("pytest tests/a\0/../../../x", 26), kUnchanged},
      {std::string("npm\0x test", 10), kUnchanged},
      // Option values stand alone.
      {"pytest --rootdir=../other", kOutside},
      {"pytest -c=~/x.ini", kOutside},
      {"jest --config=D:x", kOutside},
      {"pytest --cov-config=.env", kSecret},
      {"pytest -p=.git/hooks", kSecret},
      {"npm test -- --env-file=config/.env.local", kSecret},
      {"pytest --log-file=./logs/run.log", kSecret},
      // Cleaned before the secret test.
      {"pytest ./logs/app.log", kSecret},
      {"pytest logs//app.log", kSecret},
      {"pytest x/./../logs/app.log", kOutside},  // the climb is refused first
      {"pytest a//.env", kSecret},
      {"pytest .\\logs\\app.log", kSecret},
  };
  return cases;
}

TEST(HostilePlan, WindowsWordsAsTheChildReceivesThem) {
  std::vector<Case> cases = commonCases();
  const std::vector<Case> windows = {
      {"pytest /etc/passwd", ""},  // "/" words stay flags on Windows
      {"pytest \\proj\\tests", ""},
      {"pytest \\PROJ\\src\\x.py", ""},
      {"go vet .\\...", ""},
      {"git log -n 3", ""},
      {"pytest \\Windows\\win.ini", kOutside},
      {"pytest --config=\\Users\\x\\.ssh\\id_rsa", kOutside},
      {"pytest \\proj2\\x", kOutside},
      {"pytest \\proj\\.env", kSecret},
      {"pytest \\proj\\cfg\\..\\.git\\config", kOutside},
      // Trailing dots and spaces, 8.3 short names.
      {"pytest .env.", kMisleading},
      {"pytest \".env \"", kMisleading},
      {"pytest ENV~1", kMisleading},
      {"pytest GIT~1\\config", kMisleading},
      {"pytest src/SECRET~2.JSO", kMisleading},
      {"pytest --cov-config=ENV~1", kMisleading},
      {"pytest \"tests /x\"", kMisleading},
      {"pytest --rootdir=.", ""},
      {"pytest --basetemp=out.", kMisleading},
      {"rm.", kMisleading},
      {"git diff HEAD~1", kMisleading},
      {"\"np\"m\" test", "Refused: unclosed quote"},
      {"'np\"m' test", kUnchanged},  // a quote cannot be passed in a program name
  };
  cases.insert(cases.end(), windows.begin(), windows.end());
  expectVerdicts(windowsSystem(), "C:\\proj", cases);
}

TEST(HostilePlan, LinuxWordsAsTheChildReceivesThem) {
  if (onWindows()) GTEST_SKIP() << "the Linux rules read the root folder";
  test::TempDir tmp;
  const std::string root = *platform::resolveLinks(pathText(tmp.path()));
  tmp.write("tests/unit/a_test.py", "");
  tmp.write(".git/config", "");
  tmp.write("notes.", "");
  ASSERT_TRUE(platform::makeSymlink(".git", root + "/cfg", true));
  ASSERT_TRUE(platform::makeSymlink("/etc", root + "/sys-etc", true));

  std::vector<Case> cases = commonCases();
  const std::vector<Case> linux = {
      // Absolute paths inside the folder are paths like any other.
      {"pytest " + root, ""},
      {"pytest " + root + "/tests/unit", ""},
      {"pytest --rootdir=" + root + "/tests", ""},
      {"pytest " + root + "/new/file.py", ""},
      {"pytest " + root + "/.env", kSecret},
      {"pytest " + root + "/cfg/config", kSecret},  // the link leads into .git
      {"pytest " + root + "/sys-etc/passwd", kOutside},
      // Absolute paths outside it.
      {"pytest /etc/passwd", kOutside},
      {"pytest /home", kOutside},
      {"pytest /tmp/x", kOutside},
      {"pytest /", kOutside},
      {"pytest /./etc", kOutside},
      {"pytest --cov-config=/etc/hosts", kOutside},
      {"pytest -c=/root/.ssh/config", kOutside},
      // What is no entry of the root folder stays a flag.
      {"pytest /p:x", ""},
      {"pytest /no-such-entry-of-root", ""},
      // Names Windows would read as others are plain names here.
      {"pytest ENV~1", ""},
      {"git diff HEAD~1", ""},
      {"pytest notes.", ""},
      {"pytest .env.", kSecret},  // ".env." is a secret name of its own
  };
  cases.insert(cases.end(), linux.begin(), linux.end());
  expectVerdicts(hostCommandSystem(), root, cases);
}

TEST(HostilePlan, HostRulesRunWhereTheTestRuns) {
  test::TempDir tmp;
  const std::string root = *platform::resolveLinks(pathText(tmp.path()));
  tmp.write("src/a.py", "");
  const std::string sep = onWindows() ? "\\" : "/";
  std::vector<Case> cases = {
      // A drive path stays refused on Windows, whatever folder it names.
      {"pytest " + root + sep + "src" + sep + "a.py", onWindows() ? kOutside : ""},
      {"dotnet test /p:Configuration=Release", ""},
      {std::string("pytest a\0b", 10), kUnchanged},
  };
  if (onWindows()) {
    cases.push_back({"pytest ENV~1", kMisleading});
    cases.push_back({"pytest notes.", kMisleading});
    cases.push_back({"pytest \\Windows\\win.ini", kOutside});
    // The folder's own drive root, written without the drive.
    cases.push_back({"pytest " + root.substr(2) + "\\src", ""});
  } else {
    cases.push_back({"pytest ENV~1", ""});
    cases.push_back({"pytest /etc/hosts", kOutside});
  }
  expectVerdicts(hostCommandSystem(), root, cases);
}

TEST(HostilePlan, ArgumentsReachTheChildOnlyUnchanged) {
  EXPECT_TRUE(platform::argumentPassesUnchanged("tests/unit", false));
  EXPECT_TRUE(platform::argumentPassesUnchanged("say \"hi\"", false));
  EXPECT_FALSE(platform::argumentPassesUnchanged(std::string("a\0b", 3), false));
  EXPECT_FALSE(platform::argumentPassesUnchanged(std::string("npm\0", 4), true));
  EXPECT_EQ(platform::argumentPassesUnchanged("np\"m", true), !onWindows());
#ifdef _WIN32
  // Programs that read their arguments in the ANSI code page would get best-fit
  // look-alikes: fullwidth "../" turns into a real climb.
  if (GetACP() == 1252) {
    EXPECT_TRUE(platform::argumentPassesUnchanged("caf\u00e9", false));
    EXPECT_FALSE(platform::argumentPassesUnchanged("\uFF0E\uFF0E\uFF0Fx", false));
  } else if (GetACP() == CP_UTF8) {
    EXPECT_TRUE(platform::argumentPassesUnchanged("\uFF0E\uFF0E\uFF0Fx", false));
  }
#endif
}

TEST(HostilePlan, ElementRulesOfWindows) {
  struct ElementCase {
    std::string element;
    bool misleading;
  };
  const ElementCase cases[] = {
      {"notes.", true}, {"x ", true},      {"ENV~1", true},  {"GIT~12", true}, {"PROGRA~1.TXT", true},
      {".", false},     {"..", false},     {"...", false},   {"a.b", false},   {"x~", false},
      {"~x", false},    {"a~b1", false},   {"", false},      {".env", false},  {"é.", true},
  };
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(wall::misleadingOnWindows(c.element, true), c.misleading);
    EXPECT_FALSE(wall::misleadingOnWindows(c.element, false));
  }
  EXPECT_TRUE(wall::anyMisleadingElement("a/b\\ENV~1/c", true));
  EXPECT_FALSE(wall::anyMisleadingElement("./.../a", true));

  const std::pair<std::string, std::string> cleaned[] = {
      {"./logs/app.log", "logs/app.log"}, {"a//.env", "a/.env"}, {"x/./y", "x/y"},     {"x/../y", "y"},
      {"..\\a", "../a"},                  {"/a/./b", "/a/b"},    {"tests/..", ""},     {"./", ""},
  };
  for (const auto& [word, clean] : cleaned) EXPECT_EQ(wall::cleanPathWord(word), clean) << word;
}

// A link that resolves inside the folder may stand for a folder, but where it leads is
// judged again: it must not hand out what the folder's secret rules keep back.
TEST(HostilePlan, SafePathJudgesWhereLinksLead) {
  test::TempDir tmp;
  const std::string root = *platform::resolveLinks(pathText(tmp.path()));
  tmp.write(".git/config", "[core]\n");
  tmp.write("private/notes.txt", "x");
  tmp.write("src/a.txt", "a");
  if (!platform::makeSymlink(".git", root + "/cfg", true) || !platform::makeSymlink("private", root + "/pub", true) ||
      !platform::makeSymlink("src", root + "/code", true)) {
    GTEST_SKIP() << "this system does not let the test make links";
  }
  const std::vector<std::string> neverRead = {"private/*"};
  struct PathCase {
    std::string rel, error;  // "" when accepted
  };
  const PathCase cases[] = {
      {"cfg/config", "secret file"},
      {"cfg/hooks/new", "secret file"},
      {"pub/notes.txt", "secret file"},
      {"code/a.txt", ""},
      {"code/new/b.txt", ""},
      {"code", "outside the allowed folder"},  // a link as the last element, as before
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.rel);
    auto got = SafePath(root, c.rel, neverRead);
    EXPECT_EQ(got ? "" : got.error().message(), c.error);
  }
}

TEST(HostilePlan, SafePathRefusesShortNamesOnWindowsOnly) {
  test::TempDir tmp;
  const std::string root = *platform::resolveLinks(pathText(tmp.path()));
  for (const std::string rel : {"ENV~1", "src/GIT~1/config", "a/PROGRA~2.TXT"}) {
    SCOPED_TRACE(rel);
    auto got = SafePath(root, rel, {});
    EXPECT_EQ(got.has_value(), !onWindows());
  }
  EXPECT_TRUE(SafePath(root, "backup~/x.txt", {}));
  EXPECT_FALSE(SafePath(root, "~x/../a.txt", {}));  // a leading ~ stays refused
}

}  // namespace
}  // namespace hv
