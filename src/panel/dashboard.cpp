#include "panel/dashboard.h"

#include <string_view>

#include "common/build_info.h"

namespace hv {

namespace {

void replaceFirst(std::string& text, std::string_view from, std::string_view to) {
  if (size_t at = text.find(from); at != std::string::npos) text.replace(at, from.size(), to);
}

}  // namespace

std::string dashboardURL(const std::string& server) {
  if (server.find("localhost") == std::string::npos && server.find("127.0.0.1") == std::string::npos) {
    return std::string("https://") + build::kDashboardHost + "/tasks";
  }
  std::string url = server;
  replaceFirst(url, "api.", "app.");
  replaceFirst(url, "127.0.0.1", "app.localhost");
  return url + "/tasks";
}

}  // namespace hv
