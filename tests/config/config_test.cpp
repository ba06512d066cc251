/*
 * Tests of where the configuration lives and how it is read and written. appDir follows APPDATA,
 * USERPROFILE, XDG_CONFIG_HOME and HOME. loadConfig reads config.json or gives defaults, and it
 * rejects malformed files without changing them. Save writes members in a fixed order through
 * config.json.tmp and, with fault points armed, leaves one whole file after each failure.
 * updateConfig keeps read-modify-write edits from concurrent threads from losing each other's
 * changes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "common/build_info.h"
#include "config/app_dir.h"
#include "config/config.h"
#include "platform/fault_points.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using test::AppDirSandbox;
using test::readFile;
using test::ScopedEnv;
using test::writeFile;

TEST(AppDir, FollowsTheEnvironment) {
  test::TempDir tmp;
  std::string base = pathText(tmp.path());
  {
    // A non-empty APPDATA wins: the app folder is its child, and config.json sits inside that
    // folder.
    ScopedEnv appdata("APPDATA", base);
    EXPECT_EQ(appDir(), tmp.path() / "Halvergan");
    EXPECT_EQ(cfgPath(), tmp.path() / "Halvergan" / "config.json");
  }
  // An empty APPDATA counts as unset, and the other three variables get no value, so no base
  // folder is known.
  ScopedEnv appdata("APPDATA", "");
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv profile("USERPROFILE", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  EXPECT_EQ(appDir(), fs::path("Halvergan"));  // nothing known: relative to the working directory
  // On case-insensitive systems the fallback is USERPROFILE's AppData/Roaming; elsewhere it is
  // HOME/.config unless XDG_CONFIG_HOME is set.
  if (platform::pathsIgnoreCase()) {
    ScopedEnv p("USERPROFILE", base);
    EXPECT_EQ(appDir(), tmp.path() / "AppData" / "Roaming" / "Halvergan");
  } else {
    {
      ScopedEnv h("HOME", base);
      EXPECT_EQ(appDir(), tmp.path() / ".config" / "Halvergan");
    }
    // HOME is unset again here, so XDG_CONFIG_HOME alone decides, and its trailing separator does
    // not change the result.
    ScopedEnv x("XDG_CONFIG_HOME", base + "/xdg/");
    EXPECT_EQ(appDir(), tmp.path() / "xdg" / "Halvergan");
  }
}

TEST(LoadConfig, DefaultsWithoutAFile) {
  AppDirSandbox sandbox;
  auto cfg = loadConfig();
  ASSERT_TRUE(cfg) << cfg.error().message();
  // With no file, loading gives the build's default server and empty values everywhere else, and
  // it does not create the file.
  EXPECT_EQ(cfg->Server, build::kDefaultServer);
  EXPECT_TRUE(cfg->Token.empty() && cfg->TokenEnc.empty());
  EXPECT_TRUE(cfg->Folders.empty());
  EXPECT_FALSE(cfg->Paused);
  EXPECT_FALSE(fs::exists(cfgPath()));
}

TEST(LoadConfig, ServerVariableBecomesPartOfTheFileOnSave) {
  AppDirSandbox sandbox;
  ScopedEnv server("HALVERGAN_SERVER", "http://127.0.0.1:9999");
  auto cfg = loadConfig();
  ASSERT_TRUE(cfg);
  // The environment variable overrides the server in memory; only Save puts it into the file.
  EXPECT_EQ(cfg->Server, "http://127.0.0.1:9999");
  ASSERT_TRUE(cfg->Save());
  // Save pretty-prints with a space after each colon, so the exact substring can be searched for.
  EXPECT_NE(readFile(cfgPath()).find("\"server\": \"http://127.0.0.1:9999\""), std::string::npos);
}

TEST(LoadConfig, ReadsTheFileFormat) {
  struct Case {
    std::string name, text;
    bool ok;
    // Config is aggregate-initialized in member order: Server, Token, TokenEnc, DeviceID, Name,
    // Account, Folders, Paused.
    Config want;
  } cases[] = {
      {"full",
       R"({"server":"https://x.test","token":"t","token_enc":"e","device_id":42,"name":"pc","account":"a@b","folders":["/p"],"paused":true})",
       true,
       {"https://x.test", "t", "e", 42, "pc", "a@b", {"/p"}, true}},
      {"empty server falls back", R"({"server":""})", true, {build::kDefaultServer}},
      {"unknown member ignored", R"({"color":"red","name":"pc"})", true, {build::kDefaultServer, "", "", 0, "pc"}},
      {"null folders", R"({"folders":null})", true, {build::kDefaultServer}},
      {"keys in other case", R"({"Device_ID":3,"PAUSED":true})", true, {build::kDefaultServer, "", "", 3, "", "", {}, true}},
      {"empty file", "", false, {}},
      {"not json", "server = x", false, {}},
      {"device_id as text", R"({"device_id":"42"})", false, {}},
      {"device_id with a fraction", R"({"device_id":4.5})", false, {}},
      {"paused as text", R"({"paused":"yes"})", false, {}},
      {"folders as text", R"({"folders":"/p"})", false, {}},
      {"not an object", R"([1,2])", false, {}},
  };
  // Member names match regardless of case, and unknown members and null folders are accepted. A
  // wrong JSON type, a fractional device_id, empty or non-JSON text, or a top level that is not an
  // object fails.
  for (const auto& c : cases) {
    AppDirSandbox sandbox;
    fs::create_directories(sandbox.dir());
    writeFile(cfgPath(), c.text);
    auto cfg = loadConfig();
    ASSERT_EQ(cfg.has_value(), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(*cfg, c.want) << c.name;
    } else {
      EXPECT_FALSE(cfg.error().message().empty()) << c.name;
      // A failed load must leave the file's bytes exactly as they were written.
      EXPECT_EQ(readFile(cfgPath()), c.text) << c.name;  // untouched
    }
  }
}

TEST(LoadConfig, AFileThatCannotBeReadIsAnErrorWithTheSystemsReason) {
  AppDirSandbox sandbox;
  // A directory at the file's path makes loading fail with a system error rather than a parse
  // error.
  fs::create_directories(cfgPath());  // a directory of that name
  auto cfg = loadConfig();
  ASSERT_FALSE(cfg);
  const std::string path = pathText(cfgPath());
  // The message's prefix names the step that failed. On Windows the open fails; elsewhere the open
  // succeeds and the read fails with EISDIR, whose strerror text ends the message.
  if (std::string(platform::osName()) == "windows") {
    // A directory cannot be opened as a file there; the system says so in its own words.
    EXPECT_TRUE(cfg.error().message().starts_with("open " + path + ": ")) << cfg.error().message();
    EXPECT_GT(cfg.error().message().size(), ("open " + path + ": ").size()) << cfg.error().message();
  } else {
    EXPECT_EQ(cfg.error().message(), "read " + path + ": " + std::strerror(EISDIR));
  }
}

TEST(SaveConfig, WritesTheRecordInOrderAndDropsUnknownMembers) {
  AppDirSandbox sandbox;
  fs::create_directories(sandbox.dir());
  writeFile(cfgPath(), R"({"color":"red","name":"pc"})");
  auto cfg = loadConfig();
  ASSERT_TRUE(cfg);
  cfg->TokenEnc = "c2VhbGVk";
  cfg->DeviceID = 9;
  ASSERT_TRUE(cfg->Save());
  // Members come out in fixed order with two-space indentation. The empty Token is omitted while
  // the empty account stays, empty Folders is written as null, and the unknown color member from
  // the loaded file is dropped.
  EXPECT_EQ(readFile(cfgPath()), std::string("{\n  \"server\": \"") + build::kDefaultServer +
                                     "\",\n  \"token_enc\": \"c2VhbGVk\",\n  \"device_id\": 9,\n  \"name\": \"pc\",\n"
                                     "  \"account\": \"\",\n  \"folders\": null,\n  \"paused\": false\n}");
  // After a successful save no temporary file remains.
  EXPECT_FALSE(fs::exists(sandbox.dir() / "config.json.tmp"));
  cfg->Folders = {"/a", "/b"};
  ASSERT_TRUE(cfg->Save());
  auto again = loadConfig();
  ASSERT_TRUE(again);
  // A round trip through the file gives back an equal Config, folders included.
  EXPECT_EQ(*again, *cfg);
}

TEST(SaveConfig, CreatesOwnerOnlyDirectoryAndFile) {
  if (platform::pathsIgnoreCase()) GTEST_SKIP() << "no permission bits on this system";
  AppDirSandbox sandbox;
  Config cfg;
  ASSERT_TRUE(cfg.Save());
  // The directory is created with owner-only access and the file with owner read and write only.
  EXPECT_EQ(fs::status(sandbox.dir()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(cfgPath()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST(SaveConfig, AFailedSaveLeavesTheOldFileWhole) {
  AppDirSandbox sandbox;
  Config cfg;
  cfg.Name = "old";
  ASSERT_TRUE(cfg.Save());
  std::string before = readFile(cfgPath());
  // A directory at the temporary name makes writing fail before config.json is replaced, so the
  // old bytes must survive unchanged.
  fs::create_directory(sandbox.dir() / "config.json.tmp");  // the temporary file cannot be written
  cfg.Name = "new";
  EXPECT_FALSE(cfg.Save());
  EXPECT_EQ(readFile(cfgPath()), before);
}

// Each call of a save fails in turn with each fault: a clear error naming the file and
// the system's reason, config.json holds the old or the new record whole, and the next
// save works.
TEST(SaveConfig, FailingSystemCallsLeaveOneWholeFile) {
  namespace faults = platform::faults;
  // Every fault is tried against each operation kind at calls 1 to 3, where n counts calls of that
  // kind within one Save.
  for (auto fault : {faults::Fault::diskFull, faults::Fault::accessDenied, faults::Fault::ioError}) {
    for (auto op : {faults::Op::mkdir, faults::Op::write, faults::Op::flush, faults::Op::rename}) {
      for (int64_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(faults::reason(fault) + ", call " + std::to_string(n) + " of kind " +
                     std::to_string(static_cast<int>(op)));
        AppDirSandbox sandbox;
        Config before;
        before.Name = "old";
        // For mkdir no earlier save is made, so the directory does not exist yet and the save
        // itself must create it.
        if (op != faults::Op::mkdir) {
          ASSERT_TRUE(before.Save());
        }
        Config after = before;
        after.Name = "new";
        // A refused rename is tried again on Windows; there the refusal lasts.
        faults::failAt(op, n, fault, op == faults::Op::rename);
        Status saved = after.Save();
        const int64_t tried = faults::tried(op);
        faults::disarm();
        // If the save made fewer calls of this kind than n, the fault never fired and the save
        // must have worked.
        if (n > tried) {
          EXPECT_TRUE(saved);
          continue;
        }
        ASSERT_FALSE(saved);
        const std::string message = saved.error().message();
        // The error must name a path inside the app directory and end with the fault's reason
        // text.
        EXPECT_NE(message.find(pathText(sandbox.dir())), std::string::npos) << message;
        EXPECT_TRUE(message.ends_with(": " + faults::reason(fault))) << message;
        auto now = loadConfig();
        ASSERT_TRUE(now) << now.error().message();
        // After a failure the file holds the whole old or the whole new record; for mkdir there
        // was no file before, so loading gives the default empty name.
        EXPECT_TRUE(now->Name == "new" || now->Name == (op == faults::Op::mkdir ? "" : "old")) << now->Name;
        EXPECT_FALSE(fs::exists(sandbox.dir() / "config.json.tmp"));
        // Once disarmed, a fresh save must succeed and read back as new.
        EXPECT_TRUE(after.Save());
        EXPECT_EQ(loadConfig()->Name, "new");
      }
    }
  }
}

TEST(UpdateConfig, ConcurrentEditorsKeepEachOthersChanges) {
  AppDirSandbox sandbox;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Eight threads each append a different folder; a final count of 8 shows that no edit was
    // overwritten by another thread's write.
    threads.emplace_back([i] {
      auto r = updateConfig([i](Config& c) {
        c.Folders.push_back("/f" + std::to_string(i));
        return ok();
      });
      EXPECT_TRUE(r);
    });
  }
  for (auto& t : threads) t.join();
  auto cfg = loadConfig();
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->Folders.size(), 8u);
}

TEST(UpdateConfig, AFailedChangeSavesNothing) {
  AppDirSandbox sandbox;
  auto r = updateConfig([](Config& c) {
    c.Name = "changed";
    // The edit's error comes back unchanged, and nothing is written even though the edit had
    // already changed Name.
    return Status(fail("refused"));
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "refused");
  EXPECT_FALSE(fs::exists(cfgPath()));
}

}  // namespace
}  // namespace hv
