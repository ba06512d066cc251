#pragma once
// Landlock through its plain system calls. The ruleset is made in the parent; the child
// only turns it on between fork and exec (restrictSelf), which is async-signal-safe.
#include "common/result.h"
#include "platform/sandbox.h"

namespace hv::platform::landlock {

// The highest ABI whose file-system rights this build's kernel headers define.
int highestKnownAbi();

// The kernel's ABI, or the negated errno when it has no Landlock (ENOSYS: not built in,
// EOPNOTSUPP: built in but not enabled).
int kernelAbi();

// A ruleset descriptor (close-on-exec) that grants `sandbox` and handles every file-system
// right that `abi` knows. The caller closes it.
Result<int> makeRuleset(const Sandbox& sandbox, int abi);

// In the child: no new privileges, then the ruleset. 0, or the errno of the failed step.
int restrictSelf(int ruleset);

}  // namespace hv::platform::landlock
