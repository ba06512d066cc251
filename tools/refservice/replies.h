#pragma once
// What the reference service's request handlers share: replies, pages and reading bodies.
#include <cstdint>
#include <optional>
#include <string>

#include "ref_service.h"

namespace hv::ref {

void sendJson(httplib::Response& res, int status, const Json& value);
void sendError(httplib::Response& res, int status, const std::string& message);
std::string htmlEscape(const std::string& s);
// A small HTML page: title and body markup.
void sendPage(httplib::Response& res, int status, const std::string& title, const std::string& inner);
bool lowerEquals(const std::string& a, const std::string& b);
// The text member key of an object, or "" when it is missing or not text.
std::string text(const Json& object, const char* key);
// A decimal number of at most 18 digits, nothing else.
std::optional<int64_t> parseId(const std::string& s);

}  // namespace hv::ref
