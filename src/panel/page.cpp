/*
 * Builds the panel page once, on the first call, from the embedded HTML, filling the
 * example-folder and dashboard-host placeholders with HTML-escaped text; later calls return the
 * same string. Function-local static initialisation makes concurrent first calls wait for that one
 * build.
 */
#include "panel/page.h"

#include <string_view>

#include "common/build_info.h"
#include "platform/system.h"

namespace hv {

namespace embedded {
std::string_view panelPageHtml();  // generated from page.html
}  // namespace embedded

namespace {

std::string escapeHtmlText(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void replaceAll(std::string& text, std::string_view token, const std::string& value) {
  // The search resumes after the inserted value, so a value that itself contains the token is not
  // replaced again.
  for (size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
    text.replace(at, token.size(), value);
  }
}

}  // namespace

const std::string& panelPage() {
  static const std::string page = [] {
    std::string text(embedded::panelPageHtml());
    replaceAll(text, "{{PATH_EXAMPLE}}", escapeHtmlText(platform::examplePanelFolder()));
    replaceAll(text, "{{DASHBOARD_HOST}}", escapeHtmlText(build::kDashboardHost));
    return text;
  }();
  return page;
}

}  // namespace hv
