/*
 * Picks proxy settings from environment variables for libcurl and checks whether a fixed proxy
 * address parses with the scheme http or https.
 */
#include "service/proxy.h"

#include <curl/curl.h>

#include <memory>

#include "platform/env.h"

namespace hv {

namespace {

// The upper-case name is tried first. A variable set to empty text counts as unset, so an empty
// HTTPS_PROXY falls through to https_proxy. The result is "" when neither name has a value.
std::string firstSet(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    auto v = platform::getEnv(name);
    if (v && !v->empty()) return *v;
  }
  return "";
}

}  // namespace

ProxyChoice proxyFromEnvironment(std::string_view scheme) {
  ProxyChoice c;
  c.proxy = scheme == "https" ? firstSet("HTTPS_PROXY", "https_proxy") : firstSet("HTTP_PROXY", "http_proxy");
  c.noProxy = firstSet("NO_PROXY", "no_proxy");
  return c;
}

bool fixedProxyUsable(std::string_view address) {
  if (address.empty()) return false;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url) return false;
  std::string text(address);
  // With CURLU_NON_SUPPORT_SCHEME an unknown scheme still parses, so such an address is turned
  // away by the scheme comparison below.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return false;
  char* scheme = nullptr;
  if (curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK || scheme == nullptr) return false;
  std::string s = scheme;
  curl_free(scheme);
  return s == "http" || s == "https";
}

}  // namespace hv
