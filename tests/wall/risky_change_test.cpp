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

// The build wrappers and the files beside them decide what ./gradlew and ./mvnw run.
TEST(ControlsCommands, KnowsBuildWrappersAndTheirFolders) {
  const std::pair<std::string, bool> cases[] = {
      {"gradlew", true},
      {"gradlew.bat", true},
      {"mvnw", true},
      {"sub/MVNW.cmd", true},
      {"gradle/wrapper/gradle-wrapper.properties", true},
      {"gradle\\wrapper\\gradle-wrapper.jar", true},
      {"app/gradle/wrapper/gradle-wrapper.properties", true},
      {".mvn/wrapper/maven-wrapper.properties", true},
      {".mvn/jvm.config", true},
      {"settings.gradle", true},
      {"settings.gradle.kts", true},
      {".cargo/config", true},
      {".cargo/config.toml", true},
      {"rules.mk", true},
      {"build/common.MK", true},
      // Near misses.
      {"gradle/libs.versions.toml", false},
      {"gradle/wrapper/sub/x", false},
      {"my.mvn/x", false},
      {"cargo/config.toml", false},
      {".cargo/credentials.toml", false},
      {"notes.mkd", false},
      {"gradlew.txt", false},
  };
  for (const auto& [path, controls] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ControlsCommands(path), controls);
  }
}

TEST(RiskyAdded, ReportsRecursiveDeletion) {
  const std::pair<std::string, std::string> cases[] = {
      {"rm -rf build", "rm -rf"},
      {"\"clean\": \"rm -fr dist\"", "rm -fr"},
      {"rm -f -r out", "rm -f -r"},
      {"rm --recursive x", "rm --recursive"},
      {"rm -R x", "rm -R"},
      {"fs.rmSync(dir, { recursive: true })", "rmSync"},
      {"await rimraf('x')", "rimraf"},
      {"shutil.rmtree(path)", "rmtree"},
      {"Remove-Item -Path x -Recurse -Force", "Remove-Item -Path x -Recurse"},
      {"os.RemoveAll(dir)", "os.RemoveAll"},
      {"std::fs::remove_dir_all(p)?;", "remove_dir_all"},
      {"FileUtils.rm_rf(dir)", "FileUtils.rm_r"},
      // Near misses: removing one file, words that merely contain rm.
      {"rm -f out.txt", ""},
      {"os.Remove(f)", ""},
      {"const form = 1", ""},
      {"Remove-Item x.txt", ""},
  };
  for (const auto& [line, found] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(RiskyAdded("", line), found.empty() ? "" : "the new code uses " + found);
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
