#include "service/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <map>

namespace hv {

namespace {

// Idle handles kept: about one per thread that talks to the service at the same time.
constexpr size_t kPoolSize = 8;

// At the first exchange, not when a client is made: this sets up TLS (reading the system's
// TLS configuration), which a command that never reaches the service should not pay for.
void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Reason phrases for replies that carry none (HTTP/2 has no reason phrase on the wire).
std::string standardReason(long code) {
  static const std::map<long, const char*> reasons = {
      {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {204, "No Content"},
      {301, "Moved Permanently"}, {302, "Found"}, {303, "See Other"}, {304, "Not Modified"},
      {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
      {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
      {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"}, {413, "Request Entity Too Large"},
      {415, "Unsupported Media Type"}, {422, "Unprocessable Entity"}, {429, "Too Many Requests"},
      {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
      {503, "Service Unavailable"}, {504, "Gateway Timeout"},
  };
  auto it = reasons.find(code);
  return it == reasons.end() ? "" : it->second;
}

// What the callbacks of one exchange collect.
struct Exchange {
  size_t maxBody = 0;
  std::string body;
  std::string statusLine;
  long code = 0;
  bool headersDone = false;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new status line (after a 1xx reply, the final one follows).
    size_t space = line.find(' ');
    std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n' || rest.back() == ' ')) rest.remove_suffix(1);
    ex->statusLine = std::string(rest);
    ex->code = 0;
    for (size_t i = 0; i < rest.size() && i < 3 && rest[i] >= '0' && rest[i] <= '9'; ++i) ex->code = ex->code * 10 + (rest[i] - '0');
    ex->headersDone = false;
  } else if (line == "\r\n" || line == "\n") {
    if (ex->code >= 200) ex->headersDone = true;
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  size_t n = size * count;
  size_t room = ex->maxBody - ex->body.size();
  if (n <= room) {
    ex->body.append(data, n);
    return n;
  }
  // Beyond the limit nothing more is read: keep what fits and end the transfer.
  ex->body.append(data, room);
  return 0;
}

struct HeaderList {
  curl_slist* list = nullptr;
  ~HeaderList() { curl_slist_free_all(list); }
  void add(const std::string& h) { list = curl_slist_append(list, h.c_str()); }
};

}  // namespace

struct HttpClient::Handle {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Handle() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Handle() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

HttpClient::HttpClient(Transport transport, ProxyChoice proxy)
    : transport_(std::move(transport)), proxy_(std::move(proxy)) {}

HttpClient::~HttpClient() = default;

std::unique_ptr<HttpClient::Handle> HttpClient::borrow() {
  globalInit();
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto h = std::move(idle_.back());
      idle_.pop_back();
      return h;
    }
  }
  return std::make_unique<Handle>();
}

void HttpClient::giveBack(std::unique_ptr<Handle> handle) {
  std::lock_guard lock(mu_);
  if (idle_.size() < kPoolSize) idle_.push_back(std::move(handle));
}

Result<HttpReply> HttpClient::send(const HttpRequest& request) {
  auto handle = borrow();
  if (!handle->multi || !handle->easy) return fail(request.method + " " + request.url + ": cannot start the HTTP client");
  CURL* easy = handle->easy;
  curl_easy_reset(easy);

  Exchange ex;
  ex.maxBody = transport_.maxBody;
  char errbuf[CURL_ERROR_SIZE] = {};
  HeaderList headers;
  for (const auto& h : request.headers) headers.add(h);
  headers.add("Expect:");  // no 100-continue round trip before larger bodies

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    if (request.method == "POST") {
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body || request.method == "POST") {
      const std::string& body = request.body ? *request.body : std::string();
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.list);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(transport_.exchangeLimit.count()));
  curl_easy_setopt(easy, CURLOPT_MAXAGE_CONN, static_cast<long>(transport_.idleLimit.count()));
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // Schannel: a revocation server that cannot be reached (common behind proxies) does not
  // fail the connection; other TLS back ends ignore this.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (!transport_.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, transport_.caFile.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy_.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy_.noProxy.c_str());
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
  // libcurl's 16 KiB default makes a large reply thousands of reads, each a wait for the
  // sender; only the pages a reply fills are ever touched.
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(transport_.readBuffer));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);

  // libcurl has no limit for the time to the reply's headers alone, so the transfer runs
  // on the pair's multi handle and this loop cuts it off when the headers are late.
  // CURLOPT_TIMEOUT_MS bounds the whole exchange, body included.
  using Clock = std::chrono::steady_clock;
  const auto headerDeadline = Clock::now() + transport_.headerLimit;
  CURLM* multi = handle->multi;
  curl_multi_add_handle(multi, easy);
  bool headersLate = false;
  std::string multiError;
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      multiError = curl_multi_strerror(mc);
      break;
    }
    if (running == 0) break;
    // libcurl shortens the wait to its own timers (the exchange limit among them), so
    // the only deadline added here is the one for the headers: an idle long poll then
    // sleeps until its reply instead of waking every second.
    auto wait = std::min<std::chrono::milliseconds>(transport_.exchangeLimit, std::chrono::hours(24));
    if (!ex.headersDone) {
      auto now = Clock::now();
      if (now >= headerDeadline) {
        headersLate = true;
        break;
      }
      wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(headerDeadline - now));
    }
    mc = curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    if (mc != CURLM_OK) {
      multiError = curl_multi_strerror(mc);
      break;
    }
  }
  CURLcode result = CURLE_OK;
  int pending = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &pending)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
  }
  // Removing an unfinished transfer aborts it and closes its connection.
  curl_multi_remove_handle(multi, easy);

  std::string where = request.method + " " + request.url + ": ";
  if (headersLate) {
    giveBack(std::move(handle));
    return fail(where + "timeout awaiting response headers");
  }
  if (!multiError.empty()) {
    giveBack(std::move(handle));
    return fail(where + multiError);
  }
  if (!ex.headersDone) {
    std::string detail = errbuf[0] ? errbuf : (result != CURLE_OK ? curl_easy_strerror(result) : "no reply");
    giveBack(std::move(handle));
    return fail(where + detail);
  }
  giveBack(std::move(handle));

  HttpReply reply;
  reply.status = ex.code;
  reply.statusLine = ex.statusLine;
  if (reply.statusLine.find(' ') == std::string::npos) {
    std::string reason = standardReason(ex.code);
    if (!reason.empty()) reply.statusLine += " " + reason;
  }
  reply.body = std::move(ex.body);
  return reply;
}

}  // namespace hv
