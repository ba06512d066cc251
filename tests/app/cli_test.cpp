/*
 * Drives the command-line entry through test::run, which calls runMain with the given words and
 * returns the exit status and captured standard output and error. Each test runs in an
 * application-directory sandbox, so any configuration saved or read stays in a temporary
 * directory. The fixture resets the in-memory log ring and sets up the log before every test, then
 * closes the log file after it. The tests pin the exact usage text and exit codes, the version
 * words, folder listing, the pause flag, unlink, and how a bad or unsavable configuration is
 * reported.
 */
#include <gtest/gtest.h>

#include "app/cli.h"
#include "log/activity_log.h"
#include "common/build_info.h"
#include "config/app_dir.h"
#include "config/config.h"
#include "support/temp_dir.h"
#include "run_cli.h"

namespace hv {
namespace {

using test::Outcome;
using test::run;

class Cli : public ::testing::Test {
 protected:
  // Clearing the ring first means the log assertions below see only lines written during this
  // test.
  void SetUp() override {
    ring().clear();
    setupLog();
  }
  void TearDown() override { closeLogFile(); }
  test::AppDirSandbox sandbox;
};

TEST_F(Cli, UsageTextIsExact) {
  // Built from the build constants, so the expected text follows whatever version and links the
  // program is built with.
  std::string want = std::string("Halvergan ") + build::kVersion +
                     "\n\n"
                     "  halvergan                 open the Halvergan app (control panel in your browser)\n"
                     "  halvergan link            link this computer to your Halvergan account\n"
                     "  halvergan allow FOLDER    let Halvergan work in a project folder\n"
                     "  halvergan disallow FOLDER stop Halvergan working in a folder\n"
                     "  halvergan folders         list allowed folders\n"
                     "  halvergan task \"...\"      start a task in this folder (shows the plan, Enter approves)\n"
                     "  halvergan undo NUMBER     put a task's files back as they were\n"
                     "  halvergan agent           run the agent without the control panel\n"
                     "  halvergan status          show account, folders and connection\n"
                     "  halvergan pause | resume  pause or resume all work on this computer\n"
                     "  halvergan unlink          remove this computer from your account\n"
                     "  halvergan startup on|off  start Halvergan when you sign in to your computer\n"
                     "  halvergan version         show the version\n"
                     "\nDocs: " +
                     build::kDocsUrl + "    Help: " + build::kSupportUrl + "\n";
  EXPECT_EQ(usageText(), want);
  // Help words exit 0 in any letter case, and unknown words exit 2. Both print the full usage on
  // standard output and nothing on standard error. "versions" shows that a near match is not taken
  // as the version word.
  struct Case {
    std::vector<std::string> args;
    int status;
  } cases[] = {{{"help"}, 0}, {{"-h"}, 0}, {{"--HELP"}, 0}, {{"frobnicate"}, 2}, {{"-x"}, 2}, {{"versions"}, 2}};
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_EQ(r.out, want) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
  EXPECT_TRUE(ring().list().empty());  // an unknown word logs nothing
}

TEST_F(Cli, VersionWordsAndCaseFolding) {
  // Each spelling and letter case of the version word prints the same line, and the extra word
  // after it is ignored.
  for (std::string word : {"version", "--version", "-v", "VERSION", "Version", "-V", "VERS\u0130ON", "VERSIO\u004E"}) {
    Outcome r = run({word, "extra"});
    EXPECT_EQ(r.status, 0) << word;
    EXPECT_EQ(r.out, "Halvergan 1.0.0\n") << word;
  }
}

TEST_F(Cli, FoldersListsStoredPathsOnly) {
  // With no configuration saved yet, the listing is empty.
  EXPECT_EQ(run({"folders"}).out, "");
  Config cfg;
  cfg.Server = "https://x.test";
  cfg.Folders = {"/home/u/shop", "/home/u/blog site"};
  ASSERT_TRUE(cfg.Save());
  Outcome r = run({"FOLDERS"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "/home/u/shop\n/home/u/blog site\n");
}

TEST_F(Cli, PauseAndResumeStoreTheFlag) {
  // Pausing twice prints the same line both times, so pausing an already paused computer is not an
  // error.
  for (int i = 0; i < 2; ++i) {
    Outcome r = run({"pause"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Halvergan is now paused on this computer.\n");
  }
  EXPECT_TRUE(loadConfig()->Paused);
  Outcome r = run({"resume"});
  EXPECT_EQ(r.out, "Halvergan is now running on this computer.\n");
  EXPECT_FALSE(loadConfig()->Paused);
}

TEST_F(Cli, UnlinkClearsTheLinkAndKeepsTheRest) {
  Config cfg;
  cfg.Server = "https://x.test";
  cfg.Token = "old";
  cfg.TokenEnc = "sealed";
  cfg.DeviceID = 12;
  cfg.Name = "pc";
  cfg.Account = "me@x";
  cfg.Folders = {"/p"};
  cfg.Paused = true;
  ASSERT_TRUE(cfg.Save());
  // The second word runs on an already unlinked configuration and still succeeds with the same
  // message.
  for (std::string word : {"unlink", "logout"}) {
    Outcome r = run({word});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("This computer is no longer linked. Also remove it under Computers at ") +
                         build::kDashboardHost + ".\n");
  }
  auto after = loadConfig();
  ASSERT_TRUE(after);
  // Only the token, its sealed form, the account and the device number are cleared. Server, name,
  // folders and the paused flag must survive unchanged.
  Config want = cfg;
  want.Token = want.TokenEnc = want.Account = "";
  want.DeviceID = 0;
  EXPECT_EQ(*after, want);
}

TEST_F(Cli, BadConfigurationEndsWithTheReadersError) {
  fs::create_directories(sandbox.dir());
  // Empty text, malformed JSON and a wrongly typed field must each make every command fail with
  // status 1. Each run must print nothing on standard output, leave the file byte for byte as it
  // was, and write exactly one log line.
  for (std::string text : {"", "{nope", R"({"paused":"yes"})"}) {
    test::writeFile(cfgPath(), text);
    for (std::string word : {"folders", "pause", "resume", "unlink"}) {
      ring().clear();
      Outcome r = run({word});
      EXPECT_EQ(r.status, 1) << word;
      EXPECT_EQ(r.out, "") << word;
      ASSERT_TRUE(r.err.starts_with("Error: ")) << r.err;
      // More than 8 characters means some message follows the 7-character "Error: " prefix and the
      // final newline.
      EXPECT_GT(r.err.size(), 8u);
      EXPECT_EQ(test::readFile(cfgPath()), text);
      auto lines = ring().list();
      ASSERT_EQ(lines.size(), 1u);
      // Worked example: for err "Error: bad\n" (11 characters), substr(7, 3) is "bad", so the log
      // line with its first 10 characters skipped must read "error: bad".
      EXPECT_EQ(lines[0].substr(10), "error: " + r.err.substr(7, r.err.size() - 8));
    }
  }
}

TEST_F(Cli, FailedSavePrintsTheLineThenTheError) {
  // A directory named config.json.tmp in the application directory makes saving fail.
  fs::create_directories(sandbox.dir() / "config.json.tmp");
  Outcome r = run({"pause"});
  EXPECT_EQ(r.status, 1);
  // The confirmation line is printed before the save is tried, so it appears even though the exit
  // status is 1.
  EXPECT_EQ(r.out, "Halvergan is now paused on this computer.\n");
  EXPECT_TRUE(r.err.starts_with("Error: "));
}

}  // namespace
}  // namespace hv
