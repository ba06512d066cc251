#pragma once
// The panel's replies: the security headers that every reply carries, plain-text
// refusals and JSON objects.
#include <string_view>

#include "common/json.h"

namespace httplib {
struct Response;
}  // namespace httplib

namespace hv {

// X-Frame-Options, Content-Security-Policy, Cache-Control and Referrer-Policy, each set
// unless the reply already has it.
void setSecurityHeaders(httplib::Response& res);

// The text and a line end, as text/plain; charset=utf-8.
void textReply(httplib::Response& res, int status, std::string_view text);

// The object as compact JSON (keys in ascending order, < > & escaped) and a line end.
void jsonReply(httplib::Response& res, int status, const json::Json& value);

// 400 {"error": message}.
void errorReply(httplib::Response& res, std::string_view message);

}  // namespace hv
