/*
 * Turns the JSON text of each task job's payload into its struct. Each decoder parses the text and
 * then fills fields by key through a chained json::Reader, returning the reader's status. The
 * apply payload's lists of objects are read item by item through readList.
 */
#include "jobs/job_payloads.h"

#include "common/json.h"

namespace hv {

namespace {

using json::Json;

// Reads a list of objects under key, each item with readItem; a null item stays empty.
template <class Item, class ReadItem>
Status readList(const Json& object, std::string_view key, std::vector<Item>& out, ReadItem readItem) {
  const Json* list = json::member(object, key);
  // A missing or null list leaves out untouched.
  if (list == nullptr || list->is_null()) return ok();
  if (!list->is_array()) {
    return fail("json: cannot read " + json::typeName(*list) + " into field " + std::string(key) + " of type list");
  }
  // Items go into a local vector and are moved into out only after every item has read without
  // error, so a failure leaves out as it was.
  std::vector<Item> items;
  for (const Json& value : *list) {
    Item item;
    json::Reader r(value);
    readItem(r, item);
    if (auto s = r.status(); !s) return s;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return ok();
}

Result<Json> parseObject(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return value;
  // The parsed value is returned only when a Reader over it has no error status; otherwise that
  // error is returned.
  if (auto s = json::Reader(*value).status(); !s) return std::unexpected(s.error());
  return value;
}

}  // namespace

Status decodePayload(std::string_view text, ContextPayload& out) {
  auto value = parseObject(text);
  if (!value) return std::unexpected(value.error());
  return json::Reader(*value).get("folder", out.Folder).get("prompt", out.Prompt).status();
}

Status decodePayload(std::string_view text, ExecutePayload& out) {
  auto value = parseObject(text);
  if (!value) return std::unexpected(value.error());
  return json::Reader(*value)
      .get("folder", out.Folder)
      .get("files", out.Files)
      .get("creates", out.Creates)
      .get("test_command", out.Test)
      .status();
}

Status decodePayload(std::string_view text, ReadPayload& out) {
  auto value = parseObject(text);
  if (!value) return std::unexpected(value.error());
  return json::Reader(*value).get("test_output", out.TestOutput).status();
}

Status decodePayload(std::string_view text, ApplyPayload& out) {
  auto value = parseObject(text);
  if (!value) return std::unexpected(value.error());
  auto s = json::Reader(*value)
               .get("folder", out.Folder)
               .get("test_command", out.Test)
               .get("allow_once", out.AllowOnce)
               .status();
  // The scalar fields are read first; if they fail, Edits and Commands stay unread.
  if (!s) return s;
  s = readList(*value, "edits", out.Edits,
               [](json::Reader& r, FileEdit& e) { r.get("path", e.Path).get("content", e.Content); });
  if (!s) return s;
  return readList(*value, "commands", out.Commands,
                  [](json::Reader& r, PlannedCommand& c) { r.get("cmd", c.Cmd).get("why", c.Why); });
}

}  // namespace hv
