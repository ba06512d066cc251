#include "service/address.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

namespace hv {

namespace {

struct HostPort {
  std::string host;
  bool hasPort = false;
};

// Host and whether a port was written, of an address that starts with "http://".
std::optional<HostPort> parseHttp(std::string_view address) {
  // The unique_ptr frees the CURLU handle on every early return.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return std::nullopt;
  std::string text(address);
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || host == nullptr) return std::nullopt;
  HostPort hp{host, false};
  curl_free(host);
  char* port = nullptr;
  if (curl_url_get(url.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK && port != nullptr) {
    hp.hasPort = true;
    curl_free(port);
  }
  return hp;
}

bool endsWithLocalhost(const std::string& host) {
  constexpr std::string_view suffix = ".localhost";
  // At least one character must come before the suffix, so a bare ".localhost" is refused, while
  // "app.localhost" (13 characters) matches.
  return host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool allowed(std::string_view address, bool loopbackNeedsPort) {
  // An https address passes on its prefix alone and is never parsed.
  if (address.starts_with("https://")) return true;
  if (!address.starts_with("http://")) return false;
  auto hp = parseHttp(address);
  if (!hp) return false;
  if (hp->host == "127.0.0.1") return hp->hasPort || !loopbackNeedsPort;
  if (hp->host == "localhost") return true;
  if (endsWithLocalhost(hp->host)) return hp->hasPort;
  return false;
}

}  // namespace

bool serviceAddressAllowed(std::string_view address) { return allowed(address, false); }
bool browserAddressAllowed(std::string_view address) { return allowed(address, true); }

}  // namespace hv
