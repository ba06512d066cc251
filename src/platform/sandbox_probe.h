#pragma once
// Each system's answer to what sandbox it offers, asked once by sandboxSupport().
#include "platform/sandbox.h"

namespace hv::platform {

SandboxSupport probeSandboxSupport();

}  // namespace hv::platform
