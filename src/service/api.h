#pragma once
// The client of the service's JSON API. An API is never changed after NewAPI and may be
// used by several threads at once (the worker's jobs, the poll loop, the panel): copies
// share one pool of connections.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/result.h"
#include "service/records.h"

namespace hv {

// The one error value for HTTP status 401; recognise it with Error::is.
const Error& errNotLinked();

// Transport limits. The defaults are the program's; tests shorten them.
struct Transport {
  std::chrono::milliseconds exchangeLimit{60'000};  // sending the request to the last body byte
  std::chrono::milliseconds headerLimit{40'000};    // sending the request to the reply's headers
  std::chrono::seconds idleLimit{90};                // kept-alive connections idle longer are closed
  size_t maxBody = 52'428'800;                       // reply body bytes read; the rest is dropped
  size_t readBuffer = 524'288;                       // bytes taken from the socket at once
  std::string caFile;                                // trusted roots; empty = the system's
  std::function<void(std::chrono::milliseconds)> sleep;  // Event's waits; empty = really sleep
};

class HttpClient;

class API {
 public:
  // An empty client whose calls fail; NewAPI makes usable ones.
  API() = default;

  // The base address in use (after the address filter, without trailing slashes).
  const std::string& base() const;
  const std::string& token() const;

  // One exchange: method "GET" or "POST", path with its leading slash and any query, an
  // optional body (sent as compact JSON with sorted keys) and an optional reply to parse
  // the body into when the status is below 300. Status 401 gives errNotLinked(); any
  // other status from 300 up gives the reply's `error` words or else its status line.
  Status call(std::string_view method, std::string_view path, const json::Json* body = nullptr,
              json::Json* reply = nullptr) const;

  // The same, parsing the reply into a record with its decode function (records.h).
  template <class Record>
  Status call(std::string_view method, std::string_view path, const json::Json* body, Record& reply) const {
    json::Json value;
    if (auto s = call(method, path, body, &value); !s) return s;
    return decode(value, reply);
  }

  Result<hv::PairStart> PairStart(const std::string& name, const std::string& kind) const;
  Result<hv::PairPoll> PairPoll(const std::string& deviceCode) const;
  Result<hv::Hello> Hello(const std::vector<std::string>& folders) const;
  // Jobs waiting for this computer; the service may hold the request waitSeconds.
  Result<std::vector<Job>> Next(int waitSeconds) const;
  // Reports one event of a job: up to four attempts, waiting 2, 4, 6 and 8 seconds after
  // the failed ones; a 401 ends at once with errNotLinked(). Returns the last error. data
  // is an object (null is sent as {}); records inside it keep their field order, so a
  // Json value (sorted keys) or an OrderedJson record may be given.
  Status Event(int64_t jobID, const std::string& kind, const json::OrderedJson& data) const;

 private:
  Status exchange(std::string_view method, std::string_view path, const std::string* bodyText,
                  json::Json* reply) const;

  friend API NewAPI(const std::string&, const std::string&, const std::string&, const Transport&);
  struct State;
  std::shared_ptr<const State> state_;
};

// A client for the service at base (replaced by the built-in address when the address
// filter refuses it), sending token when not empty, through proxy when that is an http or
// https address (else the environment's proxy). Never fails.
API NewAPI(const std::string& base, const std::string& token, const std::string& proxy,
           const Transport& transport = {});

}  // namespace hv
