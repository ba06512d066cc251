// The file layer's seam for fault tests: each call that changes the disk can be made to
// fail with the system's own error, which names the file; only the armed attempt fails
// unless the fault lasts.
#include "platform/fault_points.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/fs.h"
#include "support/temp_dir.h"

namespace hv {
namespace {

namespace faults = platform::faults;
using faults::Fault;
using faults::Op;

Status asStatus(const Result<bool>& r) {
  if (!r) return std::unexpected(r.error());
  return ok();
}

TEST(FaultPoints, EachKindOfChangeFailsWithTheSystemsReason) {
  struct Case {
    Op op;
    const char* named;  // the file the error names
    std::function<Status(const test::TempDir&)> call;
  };
  const Case cases[] = {
      {Op::write, "private.txt", [](auto& d) { return platform::writeFilePrivate(d / "private.txt", "x"); }},
      {Op::write, "new.txt", [](auto& d) { return asStatus(platform::writeNewFile(d / "new.txt", "x")); }},
      {Op::write, "copy.txt", [](auto& d) { return platform::copyFileBytes(d / "source.txt", d / "copy.txt"); }},
      {Op::flush, "private.txt", [](auto& d) { return platform::writeFilePrivate(d / "private.txt", "x"); }},
      {Op::flush, "copy.txt", [](auto& d) { return platform::copyFileBytes(d / "source.txt", d / "copy.txt"); }},
      {Op::rename, "source.txt", [](auto& d) { return platform::replaceFile(d / "source.txt", d / "moved.txt"); }},
      {Op::link, "source.txt", [](auto& d) { return platform::linkFile(d / "source.txt", d / "second.txt"); }},
      {Op::mkdir, "made", [](auto& d) { return platform::makeDirs(d / "made" / "deeper", 0755); }},
      {Op::remove, "source.txt", [](auto& d) { return platform::removeFile(d / "source.txt"); }},
  };
  for (Fault fault : {Fault::diskFull, Fault::accessDenied, Fault::ioError}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.named) + " " + faults::reason(fault));
      test::TempDir dir;
      dir.write("source.txt", "source");
      // Windows tries a refused rename again for a while; a lasting refusal is seen.
      faults::failAt(c.op, 1, fault, true);
      Status r = c.call(dir);
      faults::disarm();
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().message().find(pathText(dir / c.named)), std::string::npos) << r.error().message();
      EXPECT_TRUE(r.error().message().ends_with(": " + faults::reason(fault))) << r.error().message();
      EXPECT_EQ(dir.read("source.txt"), "source");
    }
  }
}

TEST(FaultPoints, OnlyTheArmedAttemptFailsUnlessTheFaultLasts) {
  test::TempDir dir;
  faults::failAt(Op::write, 2, Fault::diskFull);
  EXPECT_TRUE(platform::writeFilePrivate(dir / "a", "a"));
  EXPECT_FALSE(platform::writeFilePrivate(dir / "b", "b"));
  EXPECT_TRUE(platform::writeFilePrivate(dir / "c", "c"));
  EXPECT_EQ(faults::tried(Op::write), 3);
  EXPECT_EQ(faults::tried(Op::rename), 0);

  faults::failAt(Op::write, 2, Fault::ioError, true);
  EXPECT_TRUE(platform::writeFilePrivate(dir / "a", "a"));
  EXPECT_FALSE(platform::writeFilePrivate(dir / "b", "b"));
  EXPECT_FALSE(platform::writeFilePrivate(dir / "c", "c"));

  // Every change that took place is counted, of all kinds; what failed is not.
  faults::disarm();
  EXPECT_TRUE(platform::writeFilePrivate(dir / "d", "d"));
  EXPECT_TRUE(platform::replaceFile(dir / "d", dir / "e"));
  EXPECT_EQ(faults::done(), 2 + faults::tried(Op::flush));
  faults::disarm();
  EXPECT_EQ(faults::done(), 0);
}

TEST(FaultPoints, NothingIsFlushedWhenFlushingIsOff) {
  test::TempDir dir;
  platform::setFlushToDisk(false);
  faults::disarm();
  EXPECT_TRUE(platform::writeFilePrivate(dir / "a", "a"));
  EXPECT_TRUE(platform::replaceFile(dir / "a", dir / "b"));
  EXPECT_EQ(faults::tried(Op::flush), 0);
  platform::setFlushToDisk(true);
  EXPECT_TRUE(platform::writeFilePrivate(dir / "a", "a"));
  EXPECT_GT(faults::tried(Op::flush), 0);
}

}  // namespace
}  // namespace hv
