/*
 * Builds the panel's responses. Every reply gets the fixed security headers, while the plain-text
 * and JSON helpers set the status, body and content type, each body ending in a newline.
 */
#include "panel/replies.h"

#include <httplib.h>

#include <string>

namespace hv {

namespace {

constexpr std::pair<const char*, const char*> kSecurityHeaders[] = {
    {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
     "frame-ancestors 'none'; form-action 'none'"},
    {"Cache-Control", "no-store"},
    {"Referrer-Policy", "no-referrer"},
};

}  // namespace

void setSecurityHeaders(httplib::Response& res) {
  for (const auto& [name, value] : kSecurityHeaders) {
    // A header the reply already carries is left as it is, so a route can set its own value.
    if (!res.has_header(name)) res.set_header(name, value);
  }
}

void textReply(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
}

void jsonReply(httplib::Response& res, int status, const json::Json& value) {
  res.status = status;
  // HTML escaping is applied after serialising, to the finished JSON text.
  res.set_content(json::escapeHtml(json::compact(value)) + "\n", "application/json");
}

void errorReply(httplib::Response& res, std::string_view message) {
  jsonReply(res, 400, json::Json{{"error", json::text(message)}});
}

}  // namespace hv
