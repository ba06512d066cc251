#include "wall/risky_change.h"

#include <gtest/gtest.h>

#include <string>

namespace hv {
namespace {

TEST(ControlsCommands, KnowsFilesThatDecideWhatCommandsRun) {
  const std::pair<std::string, bool> cases[] = {
      {"package.json", true},     {"web/Package.json", true},     {"src\\Makefile", true},
      {"frontend/vite.config.ts", true}, {"jest.config.js", true}, {".eslintrc.cjs", true},
      {".babelrc", true},         {"GNUmakefile", true},          {"phpunit.xml.dist", true},
      {"a/b/.mocharc.yml", true}, {"Cargo.toml", true},           {"playwright.config.mjs", true},
      {"vite.config", false},     {"my.jest.config.js", false},   {"tsconfig.json", false},
      {"Dockerfile", false},      {"README.md", false},           {"package.json/", false},
      {"", false},                {"package.json.bak", false},    {"\xff" "package.json", false},
  };
  for (const auto& [path, controls] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ControlsCommands(path), controls);
  }
}

TEST(RiskyAdded, ReportsTheFirstRiskyAddedLine) {
  struct Case {
    std::string before, after, want;
  };
  const Case cases[] = {
      {"", "import subprocess\n", "the new code uses subprocess"},
      {"", "x = fetch (url)", "the new code uses fetch ("},
      {"", "const r = await FETCH(\n", "the new code uses FETCH("},
      {"  import subprocess\nx = 1\n", "x = 1\nimport subprocess   \n", ""},  // moved and re-indented
      {"key = config.key\n", "key = process.env.KEY\n", "the new code uses process.env"},
      {"", "# copy ~/.ssh/id_rsa here\n", "the new code uses .ssh"},  // comments count like code
      {"", "a = 1\n\nb = eval (x)\nc = os.system('x')\n", "the new code uses eval ("},
      {"x = 1\r\nrequests.get(u)\r\n", "x = 1\nrequests.get(u)\n", ""},  // Windows line ends
      {"x = 1\n", "x = 1\r\ny = 2\r\n", ""},
      {"", "see https://example.com", "the new code uses https://"},
      {"", "let s = Buffer.from(x, 'base64')", "the new code uses base64"},
      {"", "new   Function (code)", "the new code uses new   Function ("},
      {"", "socketio = 1\nmy_socket = 2", ""},  // \bsocket\b is a whole word
      {"", "\xff\xfe subprocess \xff", "the new code uses subprocess"},
      {"", "\xe2subprocess", "the new code uses subprocess"},
      {"old", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    EXPECT_EQ(RiskyAdded(c.before, c.after), c.want);
  }
}

TEST(RiskyAdded, HandlesLargeTexts) {
  std::string before, after;
  for (int i = 0; i < 100000; ++i) before += "line " + std::to_string(i) + "\n";
  after = before + "child_process.spawn(x)\n";
  EXPECT_EQ(RiskyAdded(before, after), "the new code uses child_process");
  EXPECT_EQ(RiskyAdded(after, before), "");
}

}  // namespace
}  // namespace hv
