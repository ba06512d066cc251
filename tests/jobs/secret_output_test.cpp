// A whole task whose project prints its secrets: the test command and a failing command
// print a .env file, and the rules file holds the same values. No event the service
// receives may hold one of them. The commands run the project's Gradle wrapper, written
// here as a POSIX shell script.
#include <gmock/gmock.h>

#include "job_harness.h"
#include "platform/links.h"

namespace hv {
namespace {

using json::Json;

// One planted value of each of the ten secret kinds, and an opaque one that only its
// variable's name gives away. The texts the service must never see.
struct Planted {
  std::string line;    // as it stands in the file
  std::string secret;  // what must not leave
};

std::vector<Planted> planted() {
  return {
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIEplantedKeyBody0001\n-----END RSA PRIVATE KEY-----",
       "MIIEplantedKeyBody0001"},
      {"aws_id AKIAPLANTEDAWSKEY123", "AKIAPLANTEDAWSKEY123"},
      {"openai sk-proj-plantedOpenAiKey000001", "plantedOpenAiKey000001"},
      {"github ghp_plantedGithubToken0000001", "plantedGithubToken0000001"},
      {"slack xoxb-planted-slack-0001", "planted-slack-0001"},
      {"google AIzaPlantedGoogleKey0000000000000000001", "PlantedGoogleKey0000000000000000001"},
      {"stripe sk_live_plantedStripe00001", "plantedStripe00001"},
      {"jwt eyJplantedHead01.plantedBody001.plantedSign001", "plantedBody001"},
      {"db_password = \"plantedPassword1\"", "plantedPassword1"},
      {"url postgres://admin:plantedUrlPass@db.example/app", "plantedUrlPass"},
      {"API_TOKEN=opaquePlanted42", "opaquePlanted42"},
      {"  SESSION_SECRET: opaqueYamlValue7", "opaqueYamlValue7"},
      {"export GH_PAT=opaqueExported9", "opaqueExported9"},
  };
}

class SecretOutput : public test::JobHarness {
 protected:
  void SetUp() override {
    if (onWindows()) GTEST_SKIP() << "the wrapper script is a POSIX shell script";
    JobHarness::SetUp();
    std::string env;
    for (const Planted& p : planted()) env += p.line + "\n";
    project.write(".env", env);
    project.write(".halvergan/rules.md", "Use tabs.\n" + env);
    project.write("src/app.py", "print('hi')\n");
    // test: prints the .env and fails; build: prints it and fails; check: prints a key
    // longer than the part of a failed command's output that is kept, so that the kept
    // part starts inside it.
    project.write("gradlew",
                  "#!/bin/sh\ncase \"$1\" in\n"
                  "test) cat .env; exit 1 ;;\n"
                  "build) echo building; cat .env; exit 2 ;;\n"
                  "check) echo '-----BEGIN PRIVATE KEY-----'; i=0;\n"
                  "  while [ $i -lt 150 ]; do echo plantedLongKeyLine$i; i=$((i+1)); done;\n"
                  "  echo '-----END PRIVATE KEY-----'; exit 3 ;;\n"
                  "esac\n");
    fs::permissions(project / "gradlew", static_cast<fs::perms>(0755), fs::perm_options::replace);
    {
      std::lock_guard lock(w().mu);
      w().rules = "Personal rule.\nMY_AUTH_KEY=personalOpaque3";
    }
  }

  void handle(const std::string& kind, const Json& payload) { w().Handle(job(kind, payload)); }

  // Every body the service received, for every job.
  std::vector<std::string> allBodies() const {
    std::vector<std::string> out;
    for (const auto& r : svc.requests("/v1/agent/event")) out.push_back(r.body);
    return out;
  }
};

TEST_F(SecretOutput, NoEventHoldsAPlantedSecret) {
  handle("context", {{"folder", folder()}, {"prompt", "fix the app and its rules"}});
  handle("execute", {{"folder", folder()}, {"files", {"src/app.py", ".halvergan/rules.md"}},
                     {"test_command", "./gradlew test"}});
  const Json edits = Json::array({{{"path", "src/app.py"}, {"content", "print('hello')\n"}}});
  // A failing command ends the job with its output in the error.
  handle("apply", {{"folder", folder()}, {"edits", edits}, {"commands", {{{"cmd", "./gradlew build"}}}},
                   {"allow_once", nullptr}});
  // The test runs and fails, with its output in the applied event.
  handle("apply", {{"folder", folder()}, {"edits", Json::array()}, {"commands", Json::array()},
                   {"allow_once", nullptr}});
  // A failing command with a long key: only the output's tail is kept, redacted first.
  handle("apply", {{"folder", folder()}, {"edits", Json::array()}, {"commands", {{{"cmd", "./gradlew check"}}}},
                   {"allow_once", nullptr}});
  handle("read", {{"test_output", "service text"}});

  const std::vector<std::string> bodies = allBodies();
  std::string kinds;
  for (const std::string& b : bodies) kinds += Json::parse(b).value("kind", "?") + " ";
  // What the scan covers: the rules and files, both failing commands, the test's output.
  EXPECT_EQ(kinds, "context checkpoint files error applied error files ");
  std::string all;
  for (const std::string& b : bodies) all += b + "\n";
  EXPECT_THAT(all, ::testing::HasSubstr("Use tabs."));
  EXPECT_THAT(all, ::testing::HasSubstr("building"));
  EXPECT_THAT(all, ::testing::HasSubstr("API_TOKEN=[hidden-"));

  std::vector<Planted> secrets = planted();
  secrets.push_back({"", "personalOpaque3"});
  secrets.push_back({"", "plantedLongKeyLine"});
  for (const std::string& body : bodies) {
    for (const Planted& p : secrets) EXPECT_EQ(body.find(p.secret), std::string::npos) << p.secret << " in " << body;
  }
}

// The markers that hide the rules file's values are the file's own: an edit of the file
// that keeps them writes the real values back.
TEST_F(SecretOutput, RulesFileMarkersComeBackOnEdit) {
  handle("context", {{"folder", folder()}, {"prompt", "rules"}});
  handle("execute", {{"folder", folder()}, {"files", {".halvergan/rules.md"}}, {"test_command", ""}});
  const Json files = Json::parse(allBodies().back())["data"]["files"];
  const std::string sent = files[".halvergan/rules.md"].get<std::string>();
  ASSERT_EQ(sent.find("opaquePlanted42"), std::string::npos);
  handle("apply", {{"folder", folder()},
                   {"edits", Json::array({{{"path", ".halvergan/rules.md"}, {"content", sent + "More.\n"}}})},
                   {"commands", Json::array()},
                   {"allow_once", nullptr}});
  EXPECT_THAT(project.read(".halvergan/rules.md"), ::testing::HasSubstr("API_TOKEN=opaquePlanted42\n"));
  EXPECT_THAT(project.read(".halvergan/rules.md"), ::testing::EndsWith("More.\n"));
}

// The rules come only from a real .halvergan folder of the project and a plain file in
// it: a link there (a cloned project can hold one) would hand out any file it points to.
TEST_F(SecretOutput, RulesComeOnlyFromAPlainFileInARealFolder) {
  test::TempDir elsewhere;
  elsewhere.write("rules.md", "outsideRulesText\n");
  elsewhere.write("notes.txt", "outsideNotesText\n");
  auto rulesSent = [&] {
    handle("context", {{"folder", folder()}, {"prompt", "x"}});
    return Json::parse(allBodies().back())["data"]["rules"].get<std::string>();
  };
  EXPECT_THAT(rulesSent(), ::testing::HasSubstr("Use tabs."));

  fs::remove(project / ".halvergan" / "rules.md");
  ASSERT_TRUE(platform::makeSymlink(pathText(elsewhere / "notes.txt"), pathText(project / ".halvergan" / "rules.md"),
                                    false));
  EXPECT_EQ(rulesSent(), "Personal rule.\nMY_AUTH_KEY=[hidden-1]");

  fs::remove_all(project / ".halvergan");
  ASSERT_TRUE(platform::makeSymlink(pathText(elsewhere.path()), pathText(project / ".halvergan"), true));
  EXPECT_EQ(rulesSent(), "Personal rule.\nMY_AUTH_KEY=[hidden-1]");
}

// The read half of an execute job sends no test output of its own, whatever the payload holds.
TEST_F(SecretOutput, ExecuteSendsAnEmptyTestOutput) {
  handle("execute", {{"folder", folder()}, {"files", {"src/app.py"}}, {"test_command", ""},
                     {"test_output", "echoed back"}});
  const Json last = Json::parse(allBodies().back());
  EXPECT_EQ(last["kind"], "files");
  EXPECT_EQ(last["data"]["test_output"], "");
}

}  // namespace
}  // namespace hv
