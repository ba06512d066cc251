#pragma once
// JSON conventions of the program.
//  - Replies and payloads are read leniently: a key matches exactly or else without regard
//    to letter case; unknown members are ignored; missing or null members leave the field
//    as it was; a member of the wrong type is an error that names the key.
//  - Request bodies and map data are written compact with keys in ascending byte order
//    (Json, whose objects are sorted maps).
//  - Records are written with their members in declared order (OrderedJson).
//  - Text that is not valid UTF-8 is written with U+FFFD in its place; nothing throws.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace hv::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

Result<Json> parse(std::string_view text);

// The member named key: an exact match first, else the first match without regard to case.
const Json* member(const Json& object, std::string_view key);

// Reads record fields out of an object. The first problem is kept and reported by status().
class Reader {
 public:
  explicit Reader(const Json& value);

  Reader& get(std::string_view key, std::string& out);
  Reader& get(std::string_view key, int64_t& out);
  Reader& get(std::string_view key, int& out);
  Reader& get(std::string_view key, bool& out);
  Reader& get(std::string_view key, double& out);
  Reader& get(std::string_view key, std::vector<std::string>& out);
  Reader& get(std::string_view key, Json& out);  // any JSON value, unchecked
  // Any value that is an object (or null); else a type error.
  Reader& getObject(std::string_view key, Json& out);

  Status status() const;
  bool ok() const { return error_.empty(); }

 private:
  const Json* find(std::string_view key);
  void typeError(std::string_view key, const Json& got, std::string_view want);

  const Json& value_;
  std::string error_;
};

// Type name of a JSON value as it appears in error messages.
std::string typeName(const Json& value);

// Compact text. Json objects come out in ascending key order.
std::string compact(const Json& value);
std::string compact(const OrderedJson& value);
// Indented text (records, config.json, the task state file).
std::string indented(const OrderedJson& value, int indent);
std::string indented(const Json& value, int indent);
// < > & written as \u003c \u003e \u0026, for replies that may end up inside a page.
std::string escapeHtml(std::string_view jsonText);

// A JSON string value for text that may not be valid UTF-8.
Json text(std::string_view s);

}  // namespace hv::json
