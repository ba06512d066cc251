/*
 * Builds the replies the request handlers send: JSON bodies, error objects of the form {"error":
 * message}, and small HTML pages whose title is escaped. It also reads the request side, taking
 * text members from a parsed body, comparing header names without regard to case, and parsing
 * decimal ids.
 */
#include "replies.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace hv::ref {

void sendJson(httplib::Response& res, int status, const Json& value) {
  res.status = status;
  res.set_content(value.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, Json{{"error", message}});
}

// Escapes all five characters that matter in HTML, so a value can go into element text and into
// double- or single-quoted attribute values.
std::string htmlEscape(const std::string& s) {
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

// Only the title is escaped here; inner is inserted as it is, so callers must escape any outside
// value they put in it.
void sendPage(httplib::Response& res, int status, const std::string& title, const std::string& inner) {
  res.status = status;
  res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
                      "</title></head><body style=\"font-family:sans-serif;max-width:36em;margin:3em auto\">" + inner +
                      "</body></html>",
                  "text/html; charset=utf-8");
}

// The cast to unsigned char keeps std::tolower defined for bytes above 127; strings of different
// length are unequal before any character is compared.
bool lowerEquals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<int64_t> parseId(const std::string& s) {
  // With at most 18 digits the value stays below 10^18, under the int64 limit, so std::stoll
  // cannot overflow. For example, "42" gives 42, while "", "-1", "4a" and a 19-digit string give
  // nullopt.
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoll(s);
}

}  // namespace hv::ref
