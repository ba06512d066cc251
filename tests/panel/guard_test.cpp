// The guard in front of the panel, through real HTTP requests.
#include <gtest/gtest.h>

#include "panel/page.h"
#include "panel/panel_fixture.h"

namespace hv {
namespace {

using test::Ask;
using test::kTestKey;
using test::Reply;

// Every reply, refusals included, must carry each of these headers exactly once.
const std::pair<const char*, const char*> kSecurityHeaders[] = {
    {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
     "frame-ancestors 'none'; form-action 'none'"},
    {"Cache-Control", "no-store"},
    {"Referrer-Policy", "no-referrer"},
};

void expectSecurityHeaders(const Reply& r, const std::string& what) {
  for (const auto& [name, value] : kSecurityHeaders) {
    EXPECT_EQ(r.headers.count(name), 1u) << what << ": " << name;
    EXPECT_EQ(r.header(name), value) << what;
  }
}

// Refusals are plain UTF-8 text with a fixed body, and they carry the security headers as well.
void expectText(const Reply& r, int status, const std::string& body, const std::string& what) {
  EXPECT_EQ(r.status, status) << what;
  EXPECT_EQ(r.body, body) << what;
  EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << what;
  expectSecurityHeaders(r, what);
}

// GET needs only the csk cookie, while POST needs the cookie plus a matching X-Key header, hence
// the two helpers.
class Guard : public test::PanelTest {
 protected:
  httplib::Headers withCookie(httplib::Headers h = {}) {
    h.emplace("Cookie", "csk=" + kTestKey);
    return h;
  }
  httplib::Headers withKeys(httplib::Headers h = {}) {
    h = withCookie(std::move(h));
    h.emplace("X-Key", kTestKey);
    return h;
  }
};

TEST_F(Guard, OnlyTheTwoExactHostsPass) {
  const std::string p = std::to_string(port);
  const std::string other = std::to_string(port == 65535 ? port - 1 : port + 1);
  struct Case {
    std::vector<std::string> hosts;
    bool passes;
  } cases[] = {
      {{"127.0.0.1:" + p}, true},
      {{"localhost:" + p}, true},
      {{"LOCALHOST:" + p}, false},
      {{"Localhost:" + p}, false},
      {{"127.0.0.1"}, false},
      {{"localhost"}, false},
      {{"127.0.0.1:" + other}, false},
      {{"localhost:" + other}, false},
      {{"[::1]:" + p}, false},
      {{"127.0.0.2:" + p}, false},
      {{"evil.example:" + p}, false},
      {{"127.0.0.1:" + p + ".evil.example"}, false},
      {{"127.0.0.1:0" + p}, false},
      {{""}, false},
      {{"127.0.0.1:" + p, "evil.example"}, false},  // two Host headers
  };
  for (const auto& c : cases) {
    std::string what = c.hosts[0] + (c.hosts.size() > 1 ? " and " + c.hosts[1] : "");
    httplib::Headers page, state;
    for (const auto& h : c.hosts) {
      page.emplace("Host", h);
      state.emplace("Host", h);
    }
    // A passing host sends the page route to its key redirect and gives the state route a 200.
    Reply forPage = send({"GET", "/?k=" + kTestKey, page});
    Reply forState = send({"GET", "/api/state", withCookie(state)});
    if (c.passes) {
      EXPECT_EQ(forPage.status, 303) << what;
      EXPECT_EQ(forState.status, 200) << what;
      expectSecurityHeaders(forPage, what);
      expectSecurityHeaders(forState, what);
    } else {
      expectText(forPage, 403, "forbidden\n", what);
      expectText(forState, 403, "forbidden\n", what);
    }
  }
}

// A correct k answers with a 303 to "/" that drops the query and sets the key as an HttpOnly,
// SameSite=Strict cookie.
TEST_F(Guard, TheKeyInTheAddressBecomesACookie) {
  Reply r = send({"GET", "/?k=" + kTestKey});
  EXPECT_EQ(r.status, 303);
  EXPECT_EQ(r.header("Location"), "/");
  EXPECT_EQ(r.header("Set-Cookie"), "csk=" + kTestKey + "; Path=/; HttpOnly; SameSite=Strict");
  expectSecurityHeaders(r, "redirect");

  // Any method reaches the page route.
  EXPECT_EQ(send({"POST", "/?k=" + kTestKey}).status, 303);
}

// The page is served only when a csk cookie holds the exact key; a k parameter alone never serves
// it. The cookie name is case-sensitive, only the first csk counts, and several Cookie headers are
// read together. A valid cookie wins over a wrong k, and refusals set no cookie.
TEST_F(Guard, ThePageNeedsTheKeyCookie) {
  const std::string refusal = "Open Halvergan from the Start menu or desktop icon.";
  const std::string wrong = "f" + kTestKey.substr(1);
  struct Case {
    std::string target;
    httplib::Headers headers;
    bool page;
  } cases[] = {
      {"/", {}, false},
      {"/?k=", {}, false},
      {"/?k=" + wrong, {}, false},
      {"/?k=" + kTestKey.substr(0, 47), {}, false},
      {"/?k=" + kTestKey + "0", {}, false},
      {"/?k=" + kTestKey.substr(0, 10) + "%00" + kTestKey.substr(13), {}, false},
      {"/", {{"Cookie", "csk=" + wrong}}, false},
      {"/", {{"Cookie", "csk="}}, false},
      {"/", {{"Cookie", "CSK=" + kTestKey}}, false},
      {"/", {{"Cookie", "csk=" + wrong + "; csk=" + kTestKey}}, false},  // the first one counts
      {"/", {{"Cookie", "csk=" + kTestKey}}, true},
      {"/", {{"Cookie", "theme=dark; csk=" + kTestKey + "; other=1"}}, true},
      {"/", {{"Cookie", "theme=dark"}, {"Cookie", "csk=" + kTestKey}}, true},
      {"/?k=" + wrong, {{"Cookie", "csk=" + kTestKey}}, true},  // a wrong k does not stop a valid cookie
      {"/?k=", {{"Cookie", "csk=" + kTestKey}}, true},
  };
  // The served page is the template with {{KEY}} replaced once by the key, which must appear
  // inside single quotes.
  std::string expected = panelPage();
  expected.replace(expected.find("{{KEY}}"), 7, kTestKey);
  for (const auto& c : cases) {
    std::string what = c.target + (c.headers.empty() ? "" : " with " + c.headers.begin()->second);
    Reply r = send({"GET", c.target, c.headers});
    expectSecurityHeaders(r, what);
    if (c.page) {
      EXPECT_EQ(r.status, 200) << what;
      EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8") << what;
      EXPECT_EQ(r.body, expected) << what;
    } else {
      EXPECT_EQ(r.status, 403) << what;
      EXPECT_EQ(r.body, refusal) << what;
      EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8") << what;
      EXPECT_EQ(r.header("Set-Cookie"), "") << what;
    }
  }
  EXPECT_EQ(expected.find("{{KEY}}"), std::string::npos);
  EXPECT_NE(expected.find("'" + kTestKey + "'"), std::string::npos);
}

// The guard runs before routing. Without the cookie every path gets 403, even an unknown one,
// while with the keys an unknown path gets 404. GET needs the cookie, POST also needs X-Key, and
// other methods with the cookie get 405. Paths match exactly and case-sensitively; a query is
// ignored.
TEST_F(Guard, MethodsCookiesAndKeyHeaders) {
  const std::string wrong = "f" + kTestKey.substr(1);
  const std::string json = "application/json";
  struct Case {
    std::string method, path;
    httplib::Headers headers;
    int status;
    std::string body;  // the plain-text reply, or json for the state object
  } cases[] = {
      {"GET", "/api/state", withCookie(), 200, json},
      {"POST", "/api/state", withKeys(), 200, json},
      {"GET", "/api/state?x=1", withCookie(), 200, json},
      {"GET", "/api/state", {}, 403, "forbidden\n"},
      {"GET", "/api/state", {{"Cookie", "csk=" + wrong}}, 403, "forbidden\n"},
      {"GET", "/api/state", {{"X-Key", kTestKey}}, 403, "forbidden\n"},
      {"POST", "/api/state", withCookie(), 403, "forbidden\n"},
      {"POST", "/api/state", withCookie({{"X-Key", wrong}}), 403, "forbidden\n"},
      {"POST", "/api/state", withCookie({{"X-Key", kTestKey.substr(0, 47)}}), 403, "forbidden\n"},
      {"POST", "/api/state", withCookie({{"X-Key", ""}}), 403, "forbidden\n"},
      {"POST", "/api/state", {{"X-Key", kTestKey}}, 403, "forbidden\n"},
      {"POST", "/api/link", withCookie({{"X-Key", wrong}}), 403, "forbidden\n"},
      {"GET", "/favicon.ico", withCookie(), 405, "method\n"},
      {"GET", "/api/link", withCookie(), 405, "method\n"},
      {"GET", "/api/pause", withKeys(), 405, "method\n"},
      {"GET", "/favicon.ico", {}, 403, "forbidden\n"},
      {"PUT", "/api/state", withKeys(), 405, "method\n"},
      {"DELETE", "/api/folders", withKeys(), 405, "method\n"},
      {"PATCH", "/api/pause", withKeys(), 405, "method\n"},
      {"OPTIONS", "/api/state", withKeys(), 405, "method\n"},
      {"PUT", "/api/state", withCookie(), 405, "method\n"},  // X-Key is asked of POST only
      {"PUT", "/api/state", {}, 403, "forbidden\n"},
      {"POST", "/nothing", withKeys(), 404, "404 page not found\n"},
      {"POST", "/api/state/", withKeys(), 404, "404 page not found\n"},
      {"POST", "/api", withKeys(), 404, "404 page not found\n"},
      {"POST", "/API/STATE", withKeys(), 404, "404 page not found\n"},
      {"POST", "/api/state%0A", withKeys(), 404, "404 page not found\n"},  // a line end in the path
      {"POST", "/api/state%0A", {}, 403, "forbidden\n"},
  };
  for (const auto& c : cases) {
    std::string what = c.method + " " + c.path + " (" + std::to_string(c.headers.size()) + " headers)";
    // Every method but GET sends "{}" as its body.
    Reply r = send({c.method, c.path, c.headers, c.method == "GET" ? "" : "{}"});
    if (c.body == json) {
      EXPECT_EQ(r.status, 200) << what;
      EXPECT_EQ(r.header("Content-Type"), json) << what;
      EXPECT_TRUE(r.json().contains("linked")) << what << ": " << r.body;
      expectSecurityHeaders(r, what);
    } else {
      expectText(r, c.status, c.body, what);
    }
  }
  // HEAD is another method: the status and headers without a body.
  Reply head = send({"HEAD", "/api/state", withKeys()});
  EXPECT_EQ(head.status, 405);
  expectSecurityHeaders(head, "HEAD");
}

// Refused calls must leave no trace. tasks.joinAll waits for background work, then the stored
// config is compared byte for byte and no pick, browser open, startup change or reconnect may have
// happened.
TEST_F(Guard, RefusedRequestsChangeNothing) {
  const std::string before = encodeConfig(storedConfig());
  for (const auto& path : {"/api/pause", "/api/unlink", "/api/link", "/api/startup", "/api/open"}) {
    EXPECT_EQ(send({"POST", path, withCookie(), R"({"on":true})"}).status, 403) << path;
    EXPECT_EQ(send({"POST", path, {{"X-Key", kTestKey}}, R"({"on":true})"}).status, 403) << path;
    EXPECT_EQ(send({"GET", path, withCookie()}).status, 405) << path;
  }
  EXPECT_EQ(send({"POST", "/api/folders", {{"X-Key", kTestKey}}, R"({"action":"pick"})"}).status, 403);
  tasks.joinAll();
  EXPECT_EQ(encodeConfig(storedConfig()), before);
  EXPECT_EQ(picks, 0);
  EXPECT_TRUE(openedNow().empty());
  EXPECT_TRUE(startupCalls.empty());
  std::lock_guard lock(state->mu);
  EXPECT_FALSE(state->recon);
}

TEST_F(Guard, TheServersOwnRepliesCarryTheHeadersToo) {
  // A method the HTTP library does not know is refused by it before the guard.
  Reply odd = send({"BREW", "/api/state", withKeys()});
  // Only a status of 400 or more is required, but the security headers must still be present.
  EXPECT_GE(odd.status, 400);
  expectSecurityHeaders(odd, "BREW");
}

// An 8000-character path is still answered by the guard and router rather than dropped.
TEST_F(Guard, LongPathsAndBodiesAreAnsweredAndTheConnectionStaysInStep) {
  const std::string longPath = "/" + std::string(8000, 'a');
  expectText(send({"GET", longPath, withKeys()}), 405, "method\n", "long GET");
  expectText(send({"POST", longPath, withKeys(), "{}"}), 404, "404 page not found\n", "long POST");
  expectText(send({"POST", longPath, {}, "{}"}), 403, "forbidden\n", "long POST without key");

  // Requests on one kept-alive connection: a body far past every limit is read to its end,
  // so the next request on the connection is understood.
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  httplib::Headers h = withKeys();
  const std::string big(1 << 20, ' ');
  // A 1 MiB body of spaces before "{}" still succeeds; the unknown route must then read its own 1
  // MiB body, or the following GET would be misread.
  auto first = client.Post("/api/state", h, big + "{}", "application/json");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->status, 200);
  auto second = client.Post("/api/unknown", h, big, "application/json");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 404);
  auto third = client.Get("/api/state", h);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->status, 200);
  EXPECT_TRUE(json::Json::parse(third->body, nullptr, false).contains("version"));
}

// Keys match only when lengths and every byte are equal. Flipping the lowest bit at every seventh
// position must be detected.
TEST(KeyMatches, EqualBytesOfEqualLengthOnly) {
  EXPECT_TRUE(keyMatches(kTestKey, kTestKey));
  EXPECT_FALSE(keyMatches("", kTestKey));
  EXPECT_FALSE(keyMatches(kTestKey.substr(1), kTestKey));
  EXPECT_FALSE(keyMatches(kTestKey + "0", kTestKey));
  for (size_t i = 0; i < kTestKey.size(); i += 7) {
    std::string other = kTestKey;
    other[i] ^= 1;
    EXPECT_FALSE(keyMatches(other, kTestKey)) << i;
  }
}

}  // namespace
}  // namespace hv
