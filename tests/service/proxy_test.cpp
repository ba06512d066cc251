#include <gtest/gtest.h>

#include "loopback_proxy.h"
#include "service/api.h"
#include "service_fixture.h"

namespace hv {
namespace {

using test::ServiceTest;

class Proxy : public ServiceTest {
 protected:
  test::LoopbackProxy proxy;
};

bool sawRequestFor(const std::vector<std::string>& seen, const std::string& line) {
  return std::find(seen.begin(), seen.end(), line) != seen.end();
}

TEST_F(Proxy, PlainHttpRequestsFollowTheEnvironmentInEitherCase) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string fixed;  // proxy address given to NewAPI
    bool viaProxy;
  } cases[] = {
      {{}, "", false},
      {{{"HTTP_PROXY", "PROXY"}}, "", true},
      {{{"http_proxy", "PROXY"}}, "", true},
      {{{"HTTP_PROXY", "PROXY"}, {"NO_PROXY", "127.0.0.1"}}, "", false},
      {{{"http_proxy", "PROXY"}, {"no_proxy", "example.test,127.0.0.1"}}, "", false},
      {{{"HTTPS_PROXY", "PROXY"}}, "", false},  // only for https addresses
      {{}, "PROXY", true},
      {{{"NO_PROXY", "*"}}, "PROXY", true},  // a fixed proxy takes every request
      {{{"HTTP_PROXY", "PROXY"}}, "socks5://127.0.0.1:1", true},
      {{{"HTTP_PROXY", "PROXY"}}, "::not an address::", true},
      {{{"HTTP_PROXY", "PROXY"}}, "127.0.0.1:1", true},  // no scheme: not an http address
      {{}, "socks5://127.0.0.1:1", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    for (const auto& [k, v] : c.env) env.push_back(std::make_unique<test::ScopedEnv>(k, v == "PROXY" ? proxy.url() : v));
    std::string fixed = c.fixed == "PROXY" ? proxy.url() : c.fixed;
    API api = NewAPI(svc.url(), svc.addDevice("pc"), fixed, transport());
    std::string path = "/v1/agent/next?wait=0&case=" + std::to_string(n++);
    json::Json reply;
    Status s = api.call("GET", path, nullptr, &reply);
    ASSERT_TRUE(s) << n << ": " << s.error().message();
    EXPECT_EQ(reply, json::Json({{"jobs", json::Json::array()}})) << n;
    EXPECT_EQ(sawRequestFor(proxy.seen(), "GET " + svc.url() + path), c.viaProxy) << "case " << n;
    EXPECT_EQ(svc.requests().back().target, path) << n;  // it reached the service either way
  }
}

TEST_F(Proxy, HttpsRequestsTunnelThroughTheEnvironmentsHttpsProxy) {
  // The loopback proxy refuses the tunnel; that it was asked is what counts.
  struct Case {
    std::string var;
    bool viaProxy;
  } cases[] = {{"HTTPS_PROXY", true}, {"https_proxy", true}, {"HTTP_PROXY", false}};
  for (const auto& c : cases) {
    test::ScopedEnv env(c.var, proxy.url());
    // A TLS address on the reference service's plain port: direct attempts fail fast.
    std::string base = "https://127.0.0.1:" + std::to_string(svc.port());
    API api = NewAPI(base, "t", "", transport());
    size_t before = proxy.seen().size();
    EXPECT_FALSE(api.Next(0)) << c.var;
    bool asked = proxy.seen().size() > before &&
                 proxy.seen().back() == "CONNECT 127.0.0.1:" + std::to_string(svc.port());
    EXPECT_EQ(asked, c.viaProxy) << c.var;
  }
}

}  // namespace
}  // namespace hv
