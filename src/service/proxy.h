#pragma once
// Which proxy the client hands to libcurl. libcurl's own reading of the environment
// ignores an upper-case HTTP_PROXY, so the variables are read here and libcurl is always
// given an explicit proxy (empty = none) and an explicit no-proxy list.
#include <string>
#include <string_view>

namespace hv {

struct ProxyChoice {
  std::string proxy;    // empty: connect directly
  std::string noProxy;  // hosts that bypass the proxy, as NO_PROXY writes them
};

// The proxy for requests to addresses with the given scheme ("http" or "https"):
// HTTPS_PROXY / https_proxy or HTTP_PROXY / http_proxy (upper case first), and
// NO_PROXY / no_proxy.
ProxyChoice proxyFromEnvironment(std::string_view scheme);

// A fixed proxy address given to the client: used for every request when it parses as an
// address with the scheme http or https.
bool fixedProxyUsable(std::string_view address);

}  // namespace hv
