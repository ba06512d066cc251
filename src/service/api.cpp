/*
 * Client for the service's JSON API. NewAPI fixes the base address, token, proxy and transport in
 * a shared State, and copies of an API share it. call serialises a JSON body and hands it to
 * exchange, which adds headers, sends through HttpClient and maps the status to a result. The
 * typed methods build bodies and decode replies into records, and Event retries its post.
 */
#include "service/api.h"

#include <thread>

#include "common/build_info.h"
#include "platform/system.h"
#include "service/address.h"
#include "service/http_client.h"
#include "service/proxy.h"

namespace hv {

struct API::State {
  std::string base;
  std::string token;
  std::function<void(std::chrono::milliseconds)> sleep;
  std::unique_ptr<HttpClient> client;
};

const Error& errNotLinked() {
  // A single static instance, so callers can recognise it with Error::is.
  static const Error e("this computer is not linked to an account");
  return e;
}

API NewAPI(const std::string& base, const std::string& token, const std::string& proxy, const Transport& transport) {
  auto state = std::make_shared<API::State>();
  // A refused base falls back to the built-in server. Trailing slashes are then stripped so that a
  // path starting with "/" joins without a double slash.
  state->base = serviceAddressAllowed(base) ? base : std::string(build::kDefaultServer);
  while (!state->base.empty() && state->base.back() == '/') state->base.pop_back();
  state->token = token;
  // Event's retry waits go through this, so tests can pass a sleep that does not block.
  state->sleep = transport.sleep ? transport.sleep : [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  ProxyChoice choice;
  if (fixedProxyUsable(proxy)) {
    choice.proxy = proxy;  // every request, whatever NO_PROXY says
  } else {
    // Otherwise the proxy comes from the environment for the base address's scheme.
    choice = proxyFromEnvironment(state->base.starts_with("https://") ? "https" : "http");
  }
  state->client = std::make_unique<HttpClient>(transport, choice);
  API api;
  api.state_ = std::move(state);
  return api;
}

const std::string& API::base() const {
  static const std::string none;
  return state_ ? state_->base : none;
}

const std::string& API::token() const {
  static const std::string none;
  return state_ ? state_->token : none;
}

Status API::call(std::string_view method, std::string_view path, const json::Json* body, json::Json* reply) const {
  if (body == nullptr) return exchange(method, path, nullptr, reply);
  std::string text = json::compact(*body);
  return exchange(method, path, &text, reply);
}

Status API::exchange(std::string_view method, std::string_view path, const std::string* bodyText,
                     json::Json* reply) const {
  if (!state_) return fail("no service client");  // a default-made API, never given one by NewAPI
  HttpRequest req;
  req.method = std::string(method);
  req.url = state_->base + std::string(path);
  if (bodyText != nullptr) req.body = *bodyText;
  req.headers.push_back("Content-Type: application/json");
  req.headers.push_back(std::string("User-Agent: Halvergan/") + build::kVersion + " (" + platform::osName() + "; " +
                        platform::archName() + ")");
  // An empty token sends no Authorization header, as during pairing.
  if (!state_->token.empty()) req.headers.push_back("Authorization: Bearer " + state_->token);

  auto res = state_->client->send(req);
  if (!res) return std::unexpected(res.error());
  // Checked before the error body is read, so whatever the service writes for a 401 is dropped.
  if (res->status == 401) return fail(errNotLinked());
  if (res->status < 300) {
    // With no reply wanted, the body is not parsed, so a success body that is not JSON is fine.
    if (reply == nullptr) return ok();
    auto value = json::parse(res->body);
    if (!value) return std::unexpected(value.error());
    *reply = std::move(*value);
    return ok();
  }
  std::string words;
  // An error body that is not a JSON object, or has no usable error member, leaves words empty,
  // and the status line such as "502 Bad Gateway" is used instead.
  if (auto value = json::parse(res->body); value && value->is_object()) {
    (void)json::Reader(*value).get("error", words);
  }
  return fail(words.empty() ? res->statusLine : words);
}

Result<hv::PairStart> API::PairStart(const std::string& name, const std::string& kind) const {
  json::Json body = {{"name", name}, {"os", platform::osDisplayName()}, {"version", build::kVersion}, {"kind", kind}};
  hv::PairStart out;
  if (auto s = call("POST", "/v1/pair/start", &body, out); !s) return std::unexpected(s.error());
  return out;
}

Result<hv::PairPoll> API::PairPoll(const std::string& deviceCode) const {
  json::Json body = {{"device_code", deviceCode}};
  hv::PairPoll out;
  if (auto s = call("POST", "/v1/pair/poll", &body, out); !s) return std::unexpected(s.error());
  return out;
}

Result<hv::Hello> API::Hello(const std::vector<std::string>& folders) const {
  json::Json body = {{"folders", json::Json::array()}, {"version", build::kVersion}};
  for (const auto& f : folders) body["folders"].push_back(json::text(f));
  hv::Hello out;
  if (auto s = call("POST", "/v1/agent/hello", &body, out); !s) return std::unexpected(s.error());
  return out;
}

Result<std::vector<Job>> API::Next(int waitSeconds) const {
  std::vector<Job> jobs;
  if (auto s = call("GET", "/v1/agent/next?wait=" + std::to_string(waitSeconds), nullptr, jobs); !s) {
    return std::unexpected(s.error());
  }
  return jobs;
}

Status API::Event(int64_t jobID, const std::string& kind, const json::OrderedJson& data) const {
  // Members in ascending key order; data keeps its own order.
  json::OrderedJson body = json::OrderedJson::object();
  // A null data becomes an empty object, so the service always receives an object.
  body["data"] = data.is_null() ? json::OrderedJson::object() : data;
  body["job_id"] = jobID;
  body["kind"] = kind;
  const std::string text = json::compact(body);
  Status last = ok();
  for (int attempt = 1; attempt <= 4; ++attempt) {
    last = exchange("POST", "/v1/agent/event", &text, nullptr);
    if (last) return last;
    // Retrying cannot change a 401, and without state there is nothing to send, so both cases end
    // at once.
    if (last.error().is(errNotLinked()) || !state_) return last;
    // The wait grows with the attempt number, and the fourth failure also waits 8 seconds before
    // its error is returned.
    state_->sleep(std::chrono::seconds(2 * attempt));
  }
  return last;
}

}  // namespace hv
