#pragma once
// Which addresses the program may talk to or open. Both filters judge the parsed address,
// not text prefixes: "https" with any host, or "http" to this computer only (host
// 127.0.0.1, localhost, or a name ending in ".localhost"). The scheme is compared as
// written, letter case included.
#include <string>
#include <string_view>

namespace hv {

// A service base address: http hosts 127.0.0.1 and localhost with or without a port,
// names ending in ".localhost" only with a port.
bool serviceAddressAllowed(std::string_view address);

// An address handed to the browser: as above, except that 127.0.0.1 needs a port.
bool browserAddressAllowed(std::string_view address);

}  // namespace hv
