// The lenient JSON reader and the job payload decoders on any bytes: nothing throws or
// crashes, what parses is written back to text that parses to the same value, and field
// reading never leaves a half-read record unreported.
#include "common/json.h"
#include "common/text.h"
#include "fuzz_check.h"
#include "jobs/job_payloads.h"

using namespace hv;
using hv::fuzz::check;

namespace {

void readFields(const json::Json& value) {
  std::string s;
  int64_t i64 = 0;
  int i = 0;
  bool b = false;
  double d = 0;
  std::vector<std::string> list;
  json::Json any, object;
  json::Reader r(value);
  r.get("folder", s).get("size", i64).get("count", i).get("on", b).get("ratio", d).get("files", list);
  r.get("data", any).getObject("wall", object);
  if (!r.ok()) check(!r.status(), "a reported problem is an error");
  if (!value.is_object() && !value.is_null()) check(!r.ok(), "only an object is read as a record");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = hv::fuzz::asText(data, size);

  if (auto value = json::parse(text)) {
    const std::string written = json::compact(*value);
    check(isValidUtf8(written), "written JSON is UTF-8", written);
    auto back = json::parse(written);
    check(back.has_value(), "written JSON parses", written);
    check(*back == *value, "written JSON parses to the same value", written);
    (void)json::indented(*value, 2);
    (void)json::escapeHtml(written);
    readFields(*value);
    if (value->is_object()) {
      for (auto it = value->begin(); it != value->end(); ++it) {
        check(json::member(*value, it.key()) == &it.value(), "a key finds its own member", it.key());
      }
    }
  }
  const std::string asString = json::compact(json::text(text));
  check(isValidUtf8(asString), "any text is written as UTF-8", asString);

  ContextPayload context;
  ExecutePayload execute;
  ReadPayload read;
  ApplyPayload apply;
  const Status decoded[] = {decodePayload(text, context), decodePayload(text, execute), decodePayload(text, read),
                            decodePayload(text, apply)};
  for (const Status& s : decoded) {
    if (!s) check(!s.error().message().empty(), "a payload that does not decode says why", text);
  }
  return 0;
}
