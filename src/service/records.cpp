/*
 * Turns JSON replies into the service's records. Each decode reads named members through a chained
 * json::Reader, whose status() reports the result of the chain. TaskInfo and the job list also
 * read an array member through decodeList, which decodes each element with the decode overload for
 * its record type.
 */
#include "service/records.h"

namespace hv {

namespace {

// Decodes the list member key into out: missing or null is an empty list, and each
// element is read like a whole record.
template <class T>
Status decodeList(const json::Json& value, std::string_view key, std::vector<T>& out) {
  // Clearing first means a null or missing list leaves out empty, not holding earlier contents.
  out.clear();
  if (!value.is_object() && !value.is_null()) {
    return fail("json: cannot read " + json::typeName(value) + " as an object");
  }
  const json::Json* list = json::member(value, key);
  if (list == nullptr || list->is_null()) return ok();
  if (!list->is_array()) {
    return fail("json: cannot read " + json::typeName(*list) + " into field " + std::string(key) + " of type list");
  }
  for (const json::Json& item : *list) {
    T record;
    // The first element that fails stops the loop and is returned; records decoded before it stay
    // in out.
    if (auto s = decode(item, record); !s) return s;
    out.push_back(std::move(record));
  }
  return ok();
}

}  // namespace

Status decode(const json::Json& value, Job& out) {
  json::Json payload;
  auto s = json::Reader(value).get("id", out.ID).get("task_id", out.TaskID).get("kind", out.Kind).get("payload", payload).status();
  if (!s) return s;
  // A payload that is missing or null becomes "". Any other value is stored as its compact JSON
  // text, whatever its type.
  out.Payload = payload.is_null() ? std::string() : json::compact(payload);
  return ok();
}

Status decode(const json::Json& value, Hello& out) {
  return json::Reader(value)
      .get("device_id", out.DeviceID)
      .get("name", out.Name)
      .get("paused", out.Paused)
      .get("remote_ok", out.RemoteOK)
      .getObject("settings", out.Settings)
      .get("latest_version", out.Latest)
      .status();
}

Status decode(const json::Json& value, PairStart& out) {
  return json::Reader(value)
      .get("device_code", out.DeviceCode)
      .get("user_code", out.UserCode)
      .get("verify_url", out.VerifyURL)
      .get("interval", out.Interval)
      .get("expires_in", out.ExpiresIn)
      .status();
}

Status decode(const json::Json& value, PairPoll& out) {
  return json::Reader(value)
      .get("status", out.Status)
      .get("token", out.Token)
      .get("device_id", out.DeviceID)
      .get("name", out.Name)
      .get("account", out.Account)
      .status();
}

Status decode(const json::Json& value, TaskEvent& out) {
  return json::Reader(value).get("id", out.ID).get("kind", out.Kind).get("text", out.Text).status();
}

Status decode(const json::Json& value, TaskInfo& out) {
  auto s = json::Reader(value)
               .get("id", out.ID)
               .get("state", out.State)
               .getObject("plan", out.Plan)
               .get("est", out.Est)
               .get("used", out.Used)
               .get("error", out.Error)
               .get("url", out.URL)
               .status();
  if (!s) return s;
  // Events are read only when the other members decoded. A failure here still fails the whole
  // record, although the fields above are already set.
  return decodeList(value, "events", out.Events);
}

Status decode(const json::Json& value, TaskCreated& out) {
  return json::Reader(value).get("id", out.ID).get("url", out.URL).status();
}

// The reply's list lives under the member "jobs".
Status decode(const json::Json& value, std::vector<Job>& out) { return decodeList(value, "jobs", out); }

}  // namespace hv
