#pragma once
#include <string>

namespace hv {

// Where "Open dashboard" leads for a service address: the dashboard site's tasks page, or
// for a local development service the matching app.localhost address.
std::string dashboardURL(const std::string& server);

}  // namespace hv
