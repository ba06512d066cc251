/*
 * Checks the environment filter that commands get, on a given list of entries and, with no
 * argument, on this process's own environment. Entries for agents and credentials are dropped, the
 * rest keep their order, and CI=1 and HALVERGAN_AGENT_RUN=1 are appended last.
 */
#include "jobs/clean_env.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace hv {
namespace {

using ::testing::ElementsAre;
using ::testing::Contains;
using ::testing::Not;

TEST(CleanEnv, DropsAgentAndCredentialVariablesAndAddsCiAtTheEnd) {
  std::vector<std::string> in = {
      "PATH=/usr/bin",        "GITHUB_TOKEN=x",           "NPM_CONFIG_USERCONFIG=/u", "OPENAI_API_KEY=k",
      "MY_SESSION_DIR=/s",    "GIT_AUTHOR_NAME=me",       "halvergan_server=http://x", "SYSTEMROOT=C:\\Windows",
      "HOME=/home/me",        "USERPROFILE=C:\\Users\\me", "CI=false",                 "=C:=C:\\work",
      "NOVALUE",              "db_password=p",            "MYAWS_REGION=eu",           "AWS_REGION=eu",
      "XGH_TOOL=1",           "GH_HOST=github.com",       "googlE_application_credentials=/c",
  };
  // Matching ignores letter case (halvergan_server, db_password). AWS_ and GH_ count only at the
  // start of a name, so AWS_REGION and GH_HOST go while MYAWS_REGION and XGH_TOOL stay. Nameless
  // and value-less entries pass through, and CI=false stays in place ahead of the added CI=1.
  EXPECT_THAT(cleanEnv(in), ElementsAre("PATH=/usr/bin", "SYSTEMROOT=C:\\Windows", "HOME=/home/me",
                                        "USERPROFILE=C:\\Users\\me", "CI=false", "=C:=C:\\work", "NOVALUE",
                                        "MYAWS_REGION=eu", "XGH_TOOL=1", "CI=1", "HALVERGAN_AGENT_RUN=1"));
}

// Both variables are set in the real environment, so cleanEnv() with no argument must read it;
// HALVERGAN_AGENT_RUN=1 is still the last entry.
TEST(CleanEnv, ReadsThisProcessEnvironment) {
  test::ScopedEnv token("HV_TEST_API_KEY", "secret");
  test::ScopedEnv plain("HV_TEST_PLAIN", "kept");
  auto env = cleanEnv();
  EXPECT_THAT(env, Contains("HV_TEST_PLAIN=kept"));
  EXPECT_THAT(env, Not(Contains("HV_TEST_API_KEY=secret")));
  EXPECT_EQ(env.back(), "HALVERGAN_AGENT_RUN=1");
}

}  // namespace
}  // namespace hv
