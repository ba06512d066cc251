#include "platform/fs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace hv {
namespace {

TEST(ReadFileBytes, WholeFileOrAnError) {
  test::TempDir dir;
  const std::string bytes = std::string("a\0b\r\n", 5) + std::string(200000, 'x');
  auto read = platform::readFileBytes(dir.write("f.bin", bytes));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(*read, bytes);
  EXPECT_EQ(*platform::readFileBytes(dir.write("empty", "")), "");
  EXPECT_FALSE(platform::readFileBytes(dir / "missing"));
}

// One process saves a small file by writing a copy and renaming it over the file while
// another reads it again and again (the app writing its discovery file while a command
// polls it): every save succeeds and every read sees one whole version.
TEST(ReplaceFile, SavesWhileTheFileIsBeingRead) {
  test::TempDir dir;
  const fs::path file = dir / "state.json";
  const std::string a(3000, 'a'), b(5000, 'b');
  test::writeFile(file, a);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0}, reads{0};
  std::thread reader([&] {
    while (!done) {
      auto text = platform::readFileBytes(file);
      if (text && *text != a && *text != b) ++torn;
      ++reads;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  int failed = 0;
  for (int i = 0; i < 200; ++i) {
    const fs::path tmp = dir / "state.json.tmp";
    test::writeFile(tmp, i % 2 ? a : b);
    if (!platform::replaceFile(tmp, file)) ++failed;
  }
  done = true;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace hv
