/*
 * Checks the two address filters and how NewAPI picks its base address. The first test runs a
 * table of addresses through serviceAddressAllowed and browserAddressAllowed, and each row gives
 * the expected verdict of both. The second test sets HALVERGAN_SERVER and expects every rejected
 * address to fall back to build::kDefaultServer rather than to that variable. It also expects
 * accepted addresses to lose their trailing slashes, and an unusable https address to be kept, so
 * that the request error names the method and full URL.
 */
#include "service/address.h"

#include <gtest/gtest.h>

#include "common/build_info.h"
#include "service/api.h"
#include "service_fixture.h"

namespace hv {
namespace {

TEST(AddressFilter, ServiceAndBrowserAddresses) {
  struct Case {
    std::string address;
    bool service, browser;
  } cases[] = {
      {"https://example.test", true, true},
      {"https://example.test/", true, true},
      {"https://api.halvergan.com/v1", true, true},
      {"http://localhost:8080", true, true},
      {"http://localhost/x", true, true},
      {"http://localhost", true, true},
      {"http://127.0.0.1:9000/", true, true},
      {"http://127.0.0.1:5000/x", true, true},
      {"http://127.0.0.1/x", true, false},  // the browser filter wants a port here
      {"http://127.0.0.1", true, false},
      {"http://dev.localhost:3000", true, true},
      {"http://a.b.localhost:1/p?q=1", true, true},
      {"http://dev.localhost", false, false},  // a .localhost name needs its port
      {"http://example.test", false, false},
      {"HTTPS://example.test", false, false},  // the scheme as written, case included
      {"Http://localhost:1", false, false},
      {"file:///etc/passwd", false, false},
      {"ftp://x.localhost:21/", false, false},
      {"javascript:alert(1)//.localhost:", false, false},
      // Addresses that only look local as text:
      {"http://localhost.example.com", false, false},
      {"http://localhost.example.com:80/", false, false},
      {"http://127.0.0.1.example.com", false, false},
      {"http://127.0.0.1.example.com:8080/", false, false},
      {"http://example.com/?x=.localhost:1", false, false},
      {"http://example.com/#.localhost:1", false, false},
      {"http://localhost@example.com/", false, false},
      {"http://127.0.0.1:80@example.com/", false, false},
      {"http://localhost:x", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    // The streamed address labels which row failed, since one loop checks every row.
    EXPECT_EQ(serviceAddressAllowed(c.address), c.service) << c.address;
    EXPECT_EQ(browserAddressAllowed(c.address), c.browser) << c.address;
  }
}

TEST(AddressFilter, NewApiKeepsOrReplacesTheBaseAddress) {
  // The variable holds an address that no case expects, so a row would fail if a rejected address
  // fell back to the environment.
  test::ScopedEnv server("HALVERGAN_SERVER", "https://from-env.test");
  struct Case {
    std::string given, base;
  } cases[] = {
      {"https://example.test/", "https://example.test"},
      {"https://example.test///", "https://example.test"},
      {"http://localhost:8080", "http://localhost:8080"},
      {"http://127.0.0.1:9000/", "http://127.0.0.1:9000"},
      {"http://dev.localhost:3000", "http://dev.localhost:3000"},
      {"http://example.test", build::kDefaultServer},  // the built-in address, not the variable
      {"http://localhost.example.com", build::kDefaultServer},
      {"", build::kDefaultServer},
  };
  for (const auto& c : cases) EXPECT_EQ(NewAPI(c.given, "", "").base(), c.base) << c.given;

  // An https address is kept even when it is unusable; the request then fails.
  API broken = NewAPI("https://exa mple.test", "", "");
  EXPECT_EQ(broken.base(), "https://exa mple.test");
  // The path is appended to the base as given, and the error message starts with the method, the
  // full URL and ": ".
  Status s = broken.call("GET", "/v1/agent/next?wait=0");
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("GET https://exa mple.test/v1/agent/next?wait=0: ")) << s.error().message();
}

}  // namespace
}  // namespace hv
