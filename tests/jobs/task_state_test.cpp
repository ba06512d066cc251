#include <gtest/gtest.h>

#include <chrono>

#include "config/app_dir.h"
#include "jobs/lexical_path.h"
#include "jobs/task_state.h"
#include "platform/fault_points.h"
#include "platform/fs.h"
#include "platform/links.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

using namespace std::chrono_literals;

TEST(TaskState, PathsUnderTheApplicationDirectory) {
  test::AppDirSandbox sandbox;
  EXPECT_EQ(tasksDir(), sandbox.dir() / "tasks");
  EXPECT_EQ(statePath(42), sandbox.dir() / "tasks" / "42" / "state.json");
  EXPECT_EQ(checkpointDir(42), sandbox.dir() / "tasks" / "42" / "checkpoint");
}

TEST(TaskState, FileAfterAnExecuteJobIsExact) {
  test::AppDirSandbox sandbox;
  taskState st;
  st.Folder = "/work/site";
  st.Scope = {"src/a.js", "src/new.js"};
  st.Saved = {"src/a.js"};
  st.Started = 1700000000;
  ASSERT_TRUE(saveState(7, st));
  EXPECT_EQ(test::readFile(statePath(7)),
            "{\n"
            " \"folder\": \"/work/site\",\n"
            " \"scope\": [\n"
            "  \"src/a.js\",\n"
            "  \"src/new.js\"\n"
            " ],\n"
            " \"creates\": null,\n"
            " \"created\": null,\n"
            " \"saved\": [\n"
            "  \"src/a.js\"\n"
            " ],\n"
            " \"test\": \"\",\n"
            " \"started\": 1700000000,\n"
            " \"undone\": false\n"
            "}");
  auto back = loadState(7);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, st);

  if (std::string(platform::osName()) != "windows") {
    auto perms = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    EXPECT_EQ(perms(statePath(7)), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(perms(statePath(7).parent_path()), fs::perms::owner_all);
    EXPECT_EQ(perms(tasksDir()), fs::perms::owner_all);
  }

  // Rewritten whole.
  st.Created = {"src/new.js"};
  st.Undone = true;
  ASSERT_TRUE(saveState(7, st));
  EXPECT_EQ(*loadState(7), st);
}

// Each call of a save fails in turn: the file holds the old or the new state, never one
// that does not decode, and nothing is left beside it.
TEST(TaskState, ASaveThatFailsLeavesOneWholeState) {
  namespace faults = platform::faults;
  test::AppDirSandbox sandbox;
  taskState before;
  before.Folder = "/work/site";
  before.Scope = {"a.txt", "b.txt"};
  before.Saved = {"a.txt"};
  ASSERT_TRUE(saveState(5, before));
  taskState after = before;
  after.Created = {"b.txt"};
  for (auto op : {faults::Op::write, faults::Op::flush, faults::Op::rename}) {
    for (int64_t n = 1; n <= 2; ++n) {
      SCOPED_TRACE("call " + std::to_string(n) + " of kind " + std::to_string(static_cast<int>(op)));
      ASSERT_TRUE(saveState(5, before));
      faults::failAt(op, n, faults::Fault::diskFull);
      Status saved = saveState(5, after);
      const int64_t tried = faults::tried(op);
      faults::disarm();
      if (n > tried) {
        EXPECT_TRUE(saved);
        continue;
      }
      ASSERT_FALSE(saved);
      EXPECT_NE(saved.error().message().find(pathText(statePath(5).parent_path())), std::string::npos)
          << saved.error().message();
      EXPECT_TRUE(saved.error().message().ends_with(faults::reason(faults::Fault::diskFull)));
      auto now = loadState(5);
      ASSERT_TRUE(now) << now.error().message();
      EXPECT_TRUE(*now == before || *now == after);
      if (op != faults::Op::flush) {
        EXPECT_EQ(*now, before);  // failed before the rename took place
      }
      EXPECT_FALSE(fs::exists(u8path(pathText(statePath(5)) + ".tmp")));
    }
  }
}

TEST(TaskState, NullOrMissingListsReadAsEmpty) {
  auto st = decodeState(R"({"folder":"/w","scope":null,"test":"make test","Started":5})");
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(st->Folder, "/w");
  EXPECT_TRUE(st->Scope.empty() && st->Creates.empty() && st->Created.empty() && st->Saved.empty());
  EXPECT_EQ(st->Test, "make test");
  EXPECT_EQ(st->Started, 5);
  EXPECT_FALSE(st->Undone);
}

TEST(TaskState, LoadFailures) {
  test::AppDirSandbox sandbox;
  EXPECT_FALSE(loadState(1));
  test::writeFile(statePath(2), "{\"scope\": 3}");
  EXPECT_FALSE(loadState(2));
  test::writeFile(statePath(3), "not json");
  EXPECT_FALSE(loadState(3));
  test::writeFile(statePath(4), "[]");
  EXPECT_FALSE(loadState(4));
}

TEST(CleanLexical, BothSeparators) {
  struct Case {
    const char* in;
    char sep;
    const char* want;
  };
  const Case cases[] = {
      {"/work//site/./x/../", '/', "/work/site"},
      {"/../a", '/', "/a"},
      {"a/../../b", '/', "../b"},
      {"", '/', "."},
      {"a\\b", '/', "a\\b"},  // a backslash is a name character here
      {"C:\\Work\\site\\", '\\', "C:\\Work\\site"},
      {"C:/Work/site", '\\', "C:\\Work\\site"},
      {"c:\\work\\site", '\\', "c:\\work\\site"},
      {"C:\\Work\\..\\..\\x", '\\', "C:\\x"},
      {"C:", '\\', "C:."},
      {"\\\\host\\share\\a\\..", '\\', "\\\\host\\share\\"},
      {"//host/share/a", '\\', "\\\\host\\share\\a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanLexical(c.in, c.sep), c.want) << c.in;
  }
}

constexpr const char* kNotAllowed = "this folder is not allowed on this computer";

TEST(AllowedRoot, WindowsFormsMatchByText) {
  // The entries do not exist here, so a match shows as the "no longer exists" error.
  const std::vector<std::string> allowed = {"C:\\Work\\site\\"};
  auto matched = allowedRoot(allowed, "C:/Work/site", '\\');
  ASSERT_FALSE(matched);
  EXPECT_EQ(matched.error().message(), "the folder C:\\Work\\site\\ no longer exists");
  auto other = allowedRoot(std::vector<std::string>{"C:\\Work\\site"}, "c:\\work\\site", '\\');
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), kNotAllowed);
}

TEST(AllowedRoot, ResolvesTheFirstMatchingEntry) {
  test::TempDir tmp;
  fs::create_directories(tmp / "real" / "site");
  const std::string real = pathText(*platform::resolveLinks(pathText(tmp / "real" / "site")));
  const std::string entry = pathText(tmp / "real" / "site") + "/";

  struct Case {
    std::string folder;
    std::string want;  // the resolved path or the error
  };
  const Case cases[] = {
      {pathText(tmp / "real" / "site"), real},
      {pathText(tmp / "real") + "//site/.", real},
      {pathText(tmp / "real" / "other" / ".." / "site"), real},
      {pathText(tmp / "real" / "Site"), kNotAllowed},
      {pathText(tmp / "real"), kNotAllowed},
      {"", kNotAllowed},
  };
  for (const auto& c : cases) {
    auto got = allowedRoot(std::vector<std::string>{"", "/nowhere/else", entry}, c.folder);
    EXPECT_EQ(got ? *got : got.error().message(), c.want) << c.folder;
  }

  // A link in the entry is resolved.
  if (platform::makeSymlink(pathText(tmp / "real"), pathText(tmp / "link"), true)) {
    auto got = allowedRoot(std::vector<std::string>{pathText(tmp / "link" / "site")}, pathText(tmp / "link/site"));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, real);
  }

  // Deleted after it was allowed.
  fs::remove_all(tmp / "real");
  auto gone = allowedRoot(std::vector<std::string>{entry}, entry);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "the folder " + entry + " no longer exists");
}

TEST(CleanupOld, RemovesEntriesOlderThanSevenDays) {
  test::AppDirSandbox sandbox;
  const auto now = std::chrono::system_clock::now();
  auto age = [&](const fs::path& p, std::chrono::hours h) {
    ASSERT_TRUE(platform::setModifiedTime(p, now - h));
  };
  taskState st;
  ASSERT_TRUE(saveState(1, st));
  ASSERT_TRUE(saveState(2, st));
  test::writeFile(checkpointDir(1) / "a.txt", "x");
  test::writeFile(tasksDir() / "stray.txt", "x");
  age(tasksDir() / "1", 8 * 24h);
  age(tasksDir() / "2", 6 * 24h);
  age(tasksDir() / "stray.txt", 169h);

  cleanupOld(now);
  EXPECT_FALSE(fs::exists(tasksDir() / "1"));
  EXPECT_TRUE(fs::exists(statePath(2)));
  EXPECT_FALSE(fs::exists(tasksDir() / "stray.txt"));
}

TEST(CleanupOld, NoTasksFolderIsNoProblem) {
  test::AppDirSandbox sandbox;
  cleanupOld();
  EXPECT_FALSE(fs::exists(tasksDir()));
}

}  // namespace
}  // namespace hv
