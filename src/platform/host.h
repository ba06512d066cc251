#pragma once
#include <string>

namespace hv::platform {

// The computer's host name as the system reports it (possibly with a domain); empty when
// the system cannot tell.
std::string hostName();

}  // namespace hv::platform
