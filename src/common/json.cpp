/*
 * Wraps nlohmann::json with the program's reading and writing conventions. parse turns the
 * library's exceptions into error values. member finds keys exactly or case-folded. Reader pulls
 * typed fields out of one object in a chain and keeps only the first error, so a whole record is
 * read and then checked once through status(). The dump helpers replace invalid UTF-8 instead of
 * throwing, and text() repairs strings before they become values.
 */
#include "common/json.h"

#include <cmath>

#include "common/text.h"

namespace hv::json {

Result<Json> parse(std::string_view text) {
  // The reader reports problems by throwing; they stop here and become error values.
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    std::string what = e.what();
    // Library messages carry a bracketed tag ending in "] "; only the words after it are kept. A
    // message without the tag passes through whole.
    auto pos = what.find("] ");
    return fail(pos == std::string::npos ? what : what.substr(pos + 2));
  }
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  // The exact key wins: with both "Name" and "name" present, "name" finds its own member. Only
  // after that is every key lowercased and compared, in the object's iteration order.
  auto exact = object.find(std::string(key));
  if (exact != object.end()) return &*exact;
  std::string folded = lowerUnicode(key);
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (lowerUnicode(it.key()) == folded) return &it.value();
  }
  return nullptr;
}

std::string typeName(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::string: return "string";
    case Json::value_t::array: return "array";
    case Json::value_t::object: return "object";
    // Integers, unsigned integers and floats all report as "number".
    case Json::value_t::number_float: return "number";
    default: return "number";
  }
}

Reader::Reader(const Json& value) : value_(value) {
  // A value that is not an object records its error at once, so every later get leaves its field
  // alone. A null value has no members and reads as an empty object.
  if (!value.is_object() && !value.is_null()) {
    error_ = "json: cannot read " + typeName(value) + " as an object";
  }
}

const Json* Reader::find(std::string_view key) {
  // Once an error is held, lookups stop, so the fields after the failing one keep their earlier
  // values.
  if (!error_.empty()) return nullptr;
  const Json* m = member(value_, key);
  // A member set to null counts as missing, so the field keeps its value.
  if (m == nullptr || m->is_null()) return nullptr;
  return m;
}

void Reader::typeError(std::string_view key, const Json& got, std::string_view want) {
  if (error_.empty()) {
    error_ = "json: cannot read " + typeName(got) + " into field " + std::string(key) + " of type " +
             std::string(want);
  }
}

Reader& Reader::get(std::string_view key, std::string& out) {
  if (const Json* m = find(key)) {
    if (m->is_string()) {
      out = m->get<std::string>();
    } else {
      typeError(key, *m, "string");
    }
  }
  return *this;
}

Reader& Reader::get(std::string_view key, int64_t& out) {
  if (const Json* m = find(key)) {
    if (m->is_number_integer()) {
      // Unsigned values above INT64_MAX, such as 9223372036854775808, are an overflow error. A
      // float such as 1.0 is rejected rather than truncated.
      if (m->is_number_unsigned() && m->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
        error_ = "json: number " + m->dump() + " overflows field " + std::string(key);
      } else {
        out = m->get<int64_t>();
      }
    } else if (m->is_number_float()) {
      if (error_.empty()) {
        error_ = "json: cannot read number " + m->dump() + " into field " + std::string(key) + " of type integer";
      }
    } else {
      typeError(key, *m, "integer");
    }
  }
  return *this;
}

Reader& Reader::get(std::string_view key, int& out) {
  // Starting from out's value means a missing key carries the old value through the range check
  // unchanged. 3000000000 fits int64_t but overflows int here.
  int64_t wide = out;
  get(key, wide);
  if (ok()) {
    if (wide < INT32_MIN || wide > INT32_MAX) {
      error_ = "json: number " + std::to_string(wide) + " overflows field " + std::string(key);
    } else {
      out = static_cast<int>(wide);
    }
  }
  return *this;
}

Reader& Reader::get(std::string_view key, bool& out) {
  if (const Json* m = find(key)) {
    if (m->is_boolean()) {
      out = m->get<bool>();
    } else {
      typeError(key, *m, "bool");
    }
  }
  return *this;
}

Reader& Reader::get(std::string_view key, double& out) {
  if (const Json* m = find(key)) {
    // Integers are accepted too and converted to double.
    if (m->is_number()) {
      out = m->get<double>();
    } else {
      typeError(key, *m, "number");
    }
  }
  return *this;
}

Reader& Reader::get(std::string_view key, std::vector<std::string>& out) {
  if (const Json* m = find(key)) {
    if (!m->is_array()) {
      typeError(key, *m, "list of strings");
      return *this;
    }
    // Items are collected apart from out, so a non-string item leaves out untouched; that error
    // gives the item's type under the list's key.
    std::vector<std::string> items;
    for (const Json& item : *m) {
      if (!item.is_string()) {
        typeError(key, item, "string");
        return *this;
      }
      items.push_back(item.get<std::string>());
    }
    out = std::move(items);
  }
  return *this;
}

Reader& Reader::get(std::string_view key, Json& out) {
  if (const Json* m = find(key)) out = *m;
  return *this;
}

Reader& Reader::getObject(std::string_view key, Json& out) {
  if (const Json* m = find(key)) {
    if (m->is_object()) {
      out = *m;
    } else {
      typeError(key, *m, "object");
    }
  }
  return *this;
}

Status Reader::status() const {
  if (error_.empty()) return hv::ok();
  return fail(error_);
}

// An indent of -1 is compact output. Not escaping to ASCII keeps UTF-8 as it is, and replace
// writes U+FFFD for invalid bytes instead of throwing.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string indented(const OrderedJson& value, int indent) {
  return value.dump(indent, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string indented(const Json& value, int indent) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

std::string escapeHtml(std::string_view jsonText) {
  std::string out;
  out.reserve(jsonText.size() + 16);
  for (char c : jsonText) {
    switch (c) {
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default: out += c;
    }
  }
  return out;
}

Json text(std::string_view s) { return Json(toValidUtf8(s)); }

}  // namespace hv::json
