// Failing system calls in every phase of a task: each write, rename, link, flush and
// folder creation of the checkpoint, of an apply and of an undo fails in turn, with a
// full disk, a refused permission or an input/output error. The job ends with an error
// that names the file and gives the system's reason, every file holds its old or its new
// text whole, and undo still brings back the text from before the task.
#include <map>
#include <optional>

#include "config/app_dir.h"
#include "job_harness.h"
#include "platform/fault_points.h"

namespace hv {
namespace {

using json::Json;
namespace faults = platform::faults;
using faults::Fault;
using faults::Op;

struct PlanFile {
  std::string rel;
  std::optional<std::string> before, after;
};

class FailingCalls : public test::JobHarness {
 protected:
  void TearDown() override { faults::disarm(); }

  void reset() {
    for (const auto& f : files) {
      if (f.before) project.write(f.rel, *f.before);
    }
    fs::remove_all(project / "new");
    fs::remove_all(appDir());
  }

  Status phase(int i) {
    if (i == 0) return run("execute", {{"folder", folder()}, {"files", {"a.txt", "sub/b.txt", "new/c.txt"}}});
    if (i == 1) {
      Json edits = Json::array();
      for (const auto& f : files) edits.push_back({{"path", f.rel}, {"content", *f.after}});
      return run("apply", {{"folder", folder()}, {"edits", edits}});
    }
    return run("undo", nullptr);
  }

  std::optional<std::string> now(const PlanFile& f) const {
    if (!fs::exists(project / f.rel)) return std::nullopt;
    return project.read(f.rel);
  }

  bool namesAFile(const std::string& message) const {
    return message.find(pathText(fs::canonical(project.path()))) != std::string::npos ||
           message.find(pathText(appDir().parent_path())) != std::string::npos;
  }

  const std::vector<PlanFile> files = {
      {"a.txt", "alpha\n", "ALPHA\n"}, {"sub/b.txt", "beta\n", "BETA\n"}, {"new/c.txt", std::nullopt, "made\n"}};
};

TEST_F(FailingCalls, EachCallOfEachPhaseInTurn) {
  const char* phases[] = {"checkpoint", "apply", "undo"};
  const Fault kinds[] = {Fault::diskFull, Fault::accessDenied, Fault::ioError};
  int cases = 0;
  for (int ph = 0; ph < 3; ++ph) {
    // The calls of each kind that the phase makes when nothing fails.
    reset();
    for (int i = 0; i < ph; ++i) ASSERT_EQ(test::errorText(phase(i)), "");
    faults::disarm();
    ASSERT_EQ(test::errorText(phase(ph)), "");
    std::map<Op, int64_t> calls;
    for (Op op : {Op::write, Op::rename, Op::link, Op::flush, Op::mkdir}) calls[op] = faults::tried(op);
    EXPECT_GT(calls[Op::write], 0) << phases[ph];
    EXPECT_GT(calls[Op::rename], 0) << phases[ph];
    EXPECT_GT(calls[Op::flush], 0) << phases[ph];

    for (auto [op, count] : calls) {
      for (int64_t n = 1; n <= count; ++n, ++cases) {
        const Fault fault = kinds[cases % 3];
        // Half the faults last (the disk stays full); Windows tries a refused rename again.
        const bool lasting = cases % 2 == 1 || (onWindows() && op == Op::rename);
        SCOPED_TRACE(std::string(phases[ph]) + ", call " + std::to_string(n) + " of kind " +
                     std::to_string(static_cast<int>(op)) + " fails with " + faults::reason(fault) +
                     (lasting ? ", lasting" : ""));
        reset();
        for (int i = 0; i < ph; ++i) ASSERT_EQ(test::errorText(phase(i)), "");
        faults::failAt(op, n, fault, lasting);
        Status r = phase(ph);
        faults::disarm();

        if (r) {
          // Two calls may fail without failing the job: a link (the old file is then moved
          // aside instead) and the undo's last step, marking the state undone once every
          // file is back.
          EXPECT_TRUE(op == Op::link || ph == 2);
        } else {
          const std::string message = r.error().message();
          EXPECT_TRUE(message.ends_with(": " + faults::reason(fault))) << message;
          EXPECT_TRUE(namesAFile(message)) << message;
        }
        for (const auto& f : files) {
          auto text = now(f);
          EXPECT_TRUE(text == f.before || text == f.after) << f.rel << " holds a mix";
        }
        if (fs::exists(statePath(1))) {
          EXPECT_TRUE(loadState(1)) << "the state file does not decode";
          EXPECT_EQ(test::errorText(phase(2)), "");
        } else {
          EXPECT_EQ(ph, 0);
          EXPECT_EQ(test::errorText(phase(2)), "nothing to undo on this computer for this task");
        }
        for (const auto& f : files) EXPECT_TRUE(now(f) == f.before) << f.rel << " was not put back";
        if (HasFailure()) return;
      }
    }
  }
  EXPECT_GT(cases, 40);
}

}  // namespace
}  // namespace hv
