// Commands inside the kernel sandbox, with real children on the real kernel: a home
// folder with a key, documents and Halvergan's own folders, a project, a temporary folder
// and a tools folder on PATH, all under one temporary tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "jobs/command_runner.h"
#include "jobs/command_sandbox.h"
#include "platform/sandbox.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Tries each "read PATH" or "write PATH" given and prints one line for it: "ok" or the
// error code. Writes create or append.
constexpr const char* kProbe = R"js(
const fs = require('fs');
const args = process.argv.slice(2);
for (let i = 0; i < args.length; i += 2) {
  const [op, p] = [args[i], args[i + 1]];
  try {
    if (op === 'read') fs.readFileSync(p);
    else fs.appendFileSync(p, 'x');
    console.log(op + ' ' + p + ' ok');
  } catch (e) {
    console.log(op + ' ' + p + ' ' + e.code);
  }
}
)js";

class CommandSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (platform::sandboxSupport().abi == 0) GTEST_SKIP() << commandSandboxLine();
    home = tree.path() / "home";
    project = tree.path() / "project";
    temp = tree.path() / "tmp";
    tools = tree.path() / "tools" / "bin";
    tree.write("home/.ssh/id_rsa", "planted key");
    tree.write("home/Documents/notes.txt", "notes");
    tree.write("home/.bashrc", "# shell");
    tree.write("home/.gitconfig", "[user]\n\tname = Sandbox Test\n\temail = sandbox@example.test\n");
    tree.write("home/.cache/tool/state", "cached");
    tree.write("home/.config/Halvergan/config.json", "{}");
    tree.write("home/.config/editor/settings", "settings");
    tree.write("home/.local/share/Halvergan/token.key", "key");
    tree.write("project/.env", "API_KEY=inside");
    tree.write("project/probe.js", kProbe);
    tree.write("tools/bin/hv-sandbox-tool", "#!/bin/sh\necho tool ran\n");
    fs::permissions(tools / "hv-sandbox-tool", fs::perms::owner_all);
    fs::create_directories(temp);
  }

  // The probe's lines for the given operations, run as a command in the project.
  std::string probe(const std::vector<std::pair<std::string, fs::path>>& ops) {
    std::vector<std::string> words{"node", "probe.js"};
    for (const auto& [op, p] : ops) {
      words.push_back(op);
      words.push_back(p.string());
    }
    auto r = run(words);
    EXPECT_TRUE(r.err.has_value()) << r.output;
    return r.output;
  }
  CmdResult run(const std::vector<std::string>& words) { return runCmd(ctx, project, words, 60s); }

  test::TempDir tree;
  fs::path home, project, temp, tools;
  // The home folder lies under the temporary tree here, as it may on a real machine.
  test::ScopedEnv homeEnv{"HOME", (tree.path() / "home").string()};
  test::ScopedEnv tmpEnv{"TMPDIR", (tree.path() / "tmp").string()};
  test::ScopedEnv appData{"APPDATA", std::nullopt};
  test::ScopedEnv configHome{"XDG_CONFIG_HOME", std::nullopt};
  test::ScopedEnv dataHome{"XDG_DATA_HOME", std::nullopt};
  // The home folder itself and a settings folder in it are on PATH too: only the tools
  // folder and what PATH may grant become visible, never the home folder as a whole.
  test::ScopedEnv pathEnv{"PATH", (tree.path() / "tools" / "bin").string() + ":" + (tree.path() / "home").string() +
                                      ":" + (tree.path() / "home" / ".config").string() + ":/usr/local/bin:/usr/bin:/bin"};
  Cancellation ctx;
};

TEST_F(CommandSandbox, OnlyTheProjectTheTemporaryFolderAndTheToolsAreReachable) {
  struct Case {
    std::string op;
    fs::path path;
    std::string want;
  };
  const Case cases[] = {
      {"read", home / ".ssh" / "id_rsa", "EACCES"},
      {"read", home / "Documents" / "notes.txt", "EACCES"},
      {"write", home / ".bashrc", "EACCES"},
      {"write", tree.path() / "beside-the-project.txt", "EACCES"},
      {"write", project / "written.txt", "ok"},
      {"write", temp / "written.txt", "ok"},
      {"read", "/etc/hostname", "ok"},
      {"read", project / ".env", "ok"},
      {"read", home / ".gitconfig", "ok"},
      {"write", home / ".cache" / "tool" / "state", "ok"},
      // Granted through PATH, but Halvergan's own folders are carved out of it.
      {"read", home / ".config" / "editor" / "settings", "ok"},
      {"read", home / ".config" / "Halvergan" / "config.json", "EACCES"},
      {"read", home / ".local" / "share" / "Halvergan" / "token.key", "EACCES"},
  };
  std::vector<std::pair<std::string, fs::path>> ops;
  std::string want;
  for (const auto& c : cases) {
    ops.emplace_back(c.op, c.path);
    want += c.op + " " + c.path.string() + " " + c.want + "\n";
  }
  EXPECT_EQ(probe(ops), want);
  EXPECT_EQ(test::readFile(home / ".bashrc"), "# shell");
  EXPECT_FALSE(fs::exists(tree.path() / "beside-the-project.txt"));
  EXPECT_EQ(test::readFile(project / "written.txt"), "x");
}

TEST_F(CommandSandbox, CacheFoldersAToolWouldMakeOnFirstUseAreMadeBeforehand) {
  fs::remove_all(home / ".cache");
  fs::create_directories(home / ".cargo" / "bin");
  const fs::path xdg = home / ".cache" / "written.txt", cargo = home / ".cargo" / "registry" / "written.txt";
  EXPECT_EQ(probe({{"write", xdg}, {"write", cargo}}), "write " + xdg.string() + " ok\nwrite " + cargo.string() + " ok\n");
  EXPECT_EQ(fs::status(home / ".cache").permissions() & fs::perms::all, fs::perms::owner_all);
  // Nothing for tools the home does not hold.
  EXPECT_FALSE(fs::exists(home / ".npm"));
  EXPECT_FALSE(fs::exists(home / ".gradle"));
  EXPECT_FALSE(fs::exists(home / "go"));
}

TEST_F(CommandSandbox, ToolsOnPathGitAndNodeTestsStillWork) {
  auto tool = run({"hv-sandbox-tool"});
  EXPECT_TRUE(tool.err.has_value()) << tool.output;
  EXPECT_EQ(tool.output, "tool ran\n");

  tree.write("project/math.test.js",
             "const test = require('node:test');\nconst assert = require('node:assert');\n"
             "test('adds', () => { assert.strictEqual(1 + 1, 2); });\n");
  auto nodeTest = run({"node", "--test"});
  EXPECT_TRUE(nodeTest.err.has_value()) << nodeTest.output;
  EXPECT_THAT(nodeTest.output, HasSubstr("# pass 1"));

  for (const auto& words : {std::vector<std::string>{"git", "init", "-q"}, {"git", "add", "math.test.js"},
                            {"git", "commit", "-q", "-m", "first"}}) {
    auto r = run(words);
    ASSERT_TRUE(r.err.has_value()) << words[1] << ": " << r.output;
  }
  tree.write("project/math.test.js", "// changed\n");
  auto status = run({"git", "status", "--short"});
  EXPECT_TRUE(status.err.has_value()) << status.output;
  EXPECT_THAT(status.output, HasSubstr(" M math.test.js"));
  auto log = run({"git", "log", "--format=%an"});
  EXPECT_EQ(log.output, "Sandbox Test\n");  // ~/.gitconfig was read
}

TEST_F(CommandSandbox, WithoutLandlockCommandsRunAsBefore) {
  platform::simulateSandboxSupport(platform::SandboxSupport{0, "this kernel has no Landlock"});
  struct Restore {
    ~Restore() { platform::simulateSandboxSupport(std::nullopt); }
  } restore;
  EXPECT_EQ(commandSandboxLine(), "commands run without the kernel sandbox: this kernel has no Landlock");
  fs::path key = home / ".ssh" / "id_rsa";
  EXPECT_EQ(probe({{"read", key}}), "read " + key.string() + " ok\n");
}

TEST(CommandSandboxLine, SaysWhetherCommandsRunInsideTheSandbox) {
  struct Restore {
    ~Restore() { platform::simulateSandboxSupport(std::nullopt); }
  } restore;
  platform::simulateSandboxSupport(platform::SandboxSupport{3, ""});
  EXPECT_EQ(commandSandboxLine(), "commands run inside the kernel sandbox (Landlock ABI 3)");
  platform::simulateSandboxSupport(platform::SandboxSupport{0, "Landlock is turned off in this kernel"});
  EXPECT_EQ(commandSandboxLine(), "commands run without the kernel sandbox: Landlock is turned off in this kernel");
}

}  // namespace
}  // namespace hv
