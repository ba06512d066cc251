#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "wall/secret_variables.h"

namespace hv {

// The environment for a command: `env` (entries "NAME=value", in order) without the
// agent's own HALVERGAN_ variables and without any whose upper-cased name looks like a
// credential, followed by CI=1 and HALVERGAN_AGENT_RUN=1. A name that occurs more than
// once is meant with its last entry.
std::vector<std::string> cleanEnv(const std::vector<std::string>& env);
// The same for this process's own environment.
std::vector<std::string> cleanEnv();

}  // namespace hv
