/*
 * Runs the API client against the reference service in the ServiceTest fixture. It covers request
 * headers, the JSON body format, reply parsing into records, the mapping from status to error,
 * retry waits for events, the header and exchange time limits, the body size cap, connection reuse
 * and sharing one client across threads. Most tests queue jobs or inject a fault with
 * svc.failNext, then make calls and inspect the requests the service recorded. Transport fields
 * adjust the limits and replace sleeping with a recorder so waits can be checked without real
 * delay.
 */
#include "service/api.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "common/build_info.h"
#include "platform/system.h"
#include "service/http_client.h"
#include "service_fixture.h"

namespace hv {
namespace {

using namespace std::chrono_literals;
using test::ServiceTest;

// Builds the expected User-Agent from the build version and platform names; the exact text is
// pinned only on linux/amd64, where those values are known.
std::string userAgent() {
  return std::string("Halvergan/") + build::kVersion + " (" + platform::osName() + "; " + platform::archName() + ")";
}

TEST_F(ServiceTest, HeadersOnEveryRequest) {
  if (std::string(platform::osName()) == "linux" && std::string(platform::archName()) == "amd64") {
    EXPECT_EQ(userAgent(), "Halvergan/1.0.0 (linux; amd64)");
  }
  // The requests are recorded in call order, Hello, Next and then PairStart, so reqs[0] to reqs[2]
  // match these calls.
  API linked = linkedApi();
  ASSERT_TRUE(linked.Hello({}));
  ASSERT_TRUE(linked.Next(0));
  API anonymous = NewAPI(svc.url(), "", "", transport());
  ASSERT_TRUE(anonymous.PairStart("pc", "cli"));

  auto reqs = svc.requests();
  // The assertion requires these three calls to be the only requests the service recorded.
  ASSERT_EQ(reqs.size(), 3u);
  for (const auto& r : reqs) {
    EXPECT_EQ(r.header("Content-Type"), "application/json") << r.target;
    EXPECT_EQ(r.header("User-Agent"), userAgent()) << r.target;
  }
  // Both calls from the linked API send its token as a Bearer header.
  EXPECT_EQ(reqs[0].header("Authorization"), "Bearer " + linked.token());
  EXPECT_EQ(reqs[1].header("Authorization"), "Bearer " + linked.token());
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(reqs[1].target, "/v1/agent/next?wait=0");
  EXPECT_EQ(reqs[1].body, "");
  // Linking runs before there is a token: no Authorization header at all.
  for (const auto& [name, value] : reqs[2].headers) EXPECT_NE(name, "Authorization");
}

// Bodies are compact JSON. A json::Json object is written with sorted keys, but an OrderedJson
// keeps insertion order, so "zeta" comes before "alpha". Null event data is sent as {}, and an
// empty folder list as [].
TEST_F(ServiceTest, BodiesAreCompactWithSortedKeys) {
  API api = linkedApi();
  ASSERT_TRUE(api.PairStart("Work PC", "desktop"));
  (void)api.PairPoll("dc-1");  // an unknown code is refused; the body is what counts here
  ASSERT_TRUE(api.Hello({}));
  ASSERT_TRUE(api.Hello({"/z/b", "/a \"q\""}));
  json::OrderedJson record = json::OrderedJson::object();
  record["zeta"] = 1;
  record["alpha"] = nullptr;
  ASSERT_TRUE(api.Event(7, "applied", record));
  ASSERT_TRUE(api.Event(8, "cancelled", nullptr));
  json::Json task = {{"prompt", "fix it"}, {"mode", "auto"}, {"folder", "/w"}};
  json::Json created;
  ASSERT_TRUE(api.call("POST", "/v1/agent/task", &task, &created));

  std::vector<std::string> bodies;
  for (const auto& r : svc.requests()) bodies.push_back(r.body);
  std::vector<std::string> want = {
      R"({"kind":"desktop","name":"Work PC","os":")" + std::string(platform::osDisplayName()) +
          R"(","version":"1.0.0"})",
      R"({"device_code":"dc-1"})",
      R"({"folders":[],"version":"1.0.0"})",
      R"({"folders":["/z/b","/a \"q\""],"version":"1.0.0"})",
      R"({"data":{"zeta":1,"alpha":null},"job_id":7,"kind":"applied"})",
      R"({"data":{},"job_id":8,"kind":"cancelled"})",
      R"({"folder":"/w","mode":"auto","prompt":"fix it"})",
  };
  // The bodies are compared in request order, and the list includes the refused PairPoll.
  EXPECT_EQ(bodies, want);
}

// Server-side settings, the paused flag and the latest version come back in the Hello record. Next
// returns queued jobs in queue order, with Payload as the compact JSON text of the job's data.
TEST_F(ServiceTest, RepliesAreReadIntoRecords) {
  svc.setSettings({{"max_files", 40}, {"proxy_mode", "custom"}});
  svc.setPaused(true);
  svc.setLatestVersion("1.2.0");
  API api = linkedApi();
  auto hello = api.Hello({"/w"});
  ASSERT_TRUE(hello) << hello.error().message();
  EXPECT_GT(hello->DeviceID, 0);
  EXPECT_EQ(hello->Name, "test-pc");
  EXPECT_TRUE(hello->Paused);
  EXPECT_TRUE(hello->RemoteOK);
  EXPECT_EQ(hello->Settings, json::Json({{"max_files", 40}, {"proxy_mode", "custom"}}));
  EXPECT_EQ(hello->Latest, "1.2.0");

  // Job a carries data and task id 5; job b has neither, and its Payload is expected to be the
  // empty string.
  int64_t a = svc.queueJob("context", {{"folder", "/w"}, {"prompt", "p"}}, 5);
  int64_t b = svc.queueJob("pause");
  auto jobs = api.Next(0);
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 2u);
  EXPECT_EQ((*jobs)[0].ID, a);
  EXPECT_EQ((*jobs)[0].TaskID, 5);
  EXPECT_EQ((*jobs)[0].Kind, "context");
  EXPECT_EQ((*jobs)[0].Payload, R"({"folder":"/w","prompt":"p"})");
  EXPECT_EQ((*jobs)[1].ID, b);
  EXPECT_EQ((*jobs)[1].Payload, "");
  // Each job is handed out once.
  auto again = api.Next(0);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
}

// In Next replies a null or missing "jobs" means no jobs. Keys spelled "JOBS", "ID", "Task_Id" and
// "KIND" still fill the record, and unknown keys are ignored. A fractional id, an object in place
// of the array, or a top-level array makes the whole call fail.
TEST_F(ServiceTest, NextReplyShapes) {
  API api = linkedApi();
  struct Case {
    std::string body;
    size_t jobs;
    bool ok;
  } cases[] = {
      {R"({"jobs":null})", 0, true},
      {R"({})", 0, true},
      {R"({"JOBS":[{"ID":3,"Task_Id":4,"KIND":"read","extra":1}]})", 1, true},
      {R"({"jobs":[{"id":1.5}]})", 0, false},
      {R"({"jobs":{"id":1}})", 0, false},
      {R"([])", 0, false},
  };
  for (const auto& c : cases) {
    // Each failNext replaces exactly one following reply, so every loop turn consumes its own
    // fault.
    svc.failNext(ref::Fault::reply(200, c.body));
    auto jobs = api.Next(0);
    EXPECT_EQ(jobs.has_value(), c.ok) << c.body;
    if (jobs) {
      EXPECT_EQ(jobs->size(), c.jobs) << c.body;
    }
  }
  // An object payload is kept as compact JSON text: {"b":[1,2]}.
  svc.failNext(ref::Fault::reply(200, R"({"JOBS":[{"ID":3,"Task_Id":4,"KIND":"read","Payload":{"b":[1,2]}}]})"));
  auto jobs = api.Next(0);
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_EQ((*jobs)[0].ID, 3);
  EXPECT_EQ((*jobs)[0].TaskID, 4);
  EXPECT_EQ((*jobs)[0].Kind, "read");
  EXPECT_EQ((*jobs)[0].Payload, R"({"b":[1,2]})");
}

// A 401 is always errNotLinked, whatever its body. Other non-2xx replies use the body's "error"
// field when it is a non-empty string; the key may be written "Error". Otherwise the message is
// the status line, such as "502 Bad Gateway". A 200 whose body is empty or not JSON fails only
// when the caller asks for a reply record.
TEST_F(ServiceTest, StatusHandling) {
  API api = linkedApi();
  struct Case {
    int status;
    std::string body;
    bool wantReply;
    std::string error;  // empty: success
  } cases[] = {
      {401, R"({"error":"token revoked"})", true, "this computer is not linked to an account"},
      {401, "", false, "this computer is not linked to an account"},
      {403, R"({"error":"Your plan does not allow this"})", true, "Your plan does not allow this"},
      {403, "", true, "403 Forbidden"},
      {502, "<html>bad gateway</html>", false, "502 Bad Gateway"},
      {500, R"({"error":5})", false, "500 Internal Server Error"},
      {404, R"({"error":""})", false, "404 Not Found"},
      {429, R"({"Error":"slow down"})", false, "slow down"},
      {302, "", false, "302 Found"},
      {200, "", true, "parse error"},
      {200, "", false, ""},
      {200, "not json", true, "parse error"},
      {200, "not json", false, ""},
      {204, "", false, ""},
      {200, R"({"a":1})", true, ""},
  };
  for (const auto& c : cases) {
    svc.failNext(ref::Fault::reply(c.status, c.body));
    json::Json reply;
    Status s = api.call("GET", "/v1/anything", nullptr, c.wantReply ? &reply : nullptr);
    std::string label = std::to_string(c.status) + " " + c.body;
    if (c.error.empty()) {
      // On success the streamed message is printed only if the check fails, to show what went
      // wrong.
      EXPECT_TRUE(s) << label << ": " << s.error().message();
    } else {
      ASSERT_FALSE(s) << label;
      if (c.error == "parse error") {
        // The wording of a parse error is not pinned; only that it is not the not-linked error.
        EXPECT_FALSE(s.error().is(errNotLinked())) << label;
      } else {
        EXPECT_EQ(s.error().message(), c.error) << label;
      }
      // Identity with errNotLinked must hold exactly for the 401 rows and for no other row.
      EXPECT_EQ(s.error().is(errNotLinked()), c.status == 401) << label;
    }
  }
}

// is() compares against the one shared errNotLinked value, not its text, so an Error built with
// the same message does not match.
TEST_F(ServiceTest, NotLinkedIsOneSharedValue) {
  API api = NewAPI(svc.url(), "not-a-token", "", transport());
  auto hello = api.Hello({});
  ASSERT_FALSE(hello);
  EXPECT_TRUE(hello.error().is(errNotLinked()));
  Error lookalike("this computer is not linked to an account");
  EXPECT_FALSE(lookalike.is(errNotLinked()));
}

// A default-constructed API has an empty base, and its calls return failures instead of touching a
// transport.
TEST(EmptyApi, CallsFailInsteadOfCrashing) {
  API none;
  EXPECT_EQ(none.base(), "");
  EXPECT_FALSE(none.Next(0));
  EXPECT_FALSE(none.Event(1, "x", nullptr));
}

// Next(20) waits on the server for jobs. A job queued after 300 ms ends the wait, so the call
// takes at least about 250 ms but far less than the full wait.
TEST_F(ServiceTest, NextIsALongPoll) {
  API api = linkedApi();
  std::thread later([&] {
    std::this_thread::sleep_for(300ms);
    svc.queueJob("read");
  });
  auto start = std::chrono::steady_clock::now();
  auto jobs = api.Next(20);
  auto took = std::chrono::steady_clock::now() - start;
  // The thread is joined before the result is checked, so a failed assertion cannot leave it
  // running.
  later.join();
  ASSERT_TRUE(jobs);
  ASSERT_EQ(jobs->size(), 1u);
  EXPECT_GE(took, 250ms);
  EXPECT_LT(took, 5s);
}

// A 5xx answer or an unreachable service is retried, with waits growing by 2 s each. Every failed
// attempt is followed by a wait, and the client gives up after four attempts: all-500 gives
// attempts 4 and waits 2, 4, 6 and 8 s. A 401 stops at once, even right after a 500.
TEST_F(ServiceTest, EventRetriesWithGrowingWaits) {
  struct Case {
    std::vector<ref::Fault> faults;
    size_t attempts;
    std::vector<std::chrono::milliseconds> waits;
    std::string error;
  } cases[] = {
      {{ref::Fault::reply(500).repeat(-1)}, 4, {2s, 4s, 6s, 8s}, "500 Internal Server Error"},
      {{ref::Fault::reply(401, R"({"error":"gone"})")}, 1, {}, "this computer is not linked to an account"},
      {{ref::Fault::reply(503).repeat(2)}, 3, {2s, 4s}, ""},
      {{ref::Fault::reply(500), ref::Fault::reply(401)}, 2, {2s}, "this computer is not linked to an account"},
      {{}, 1, {}, ""},
  };
  for (const auto& c : cases) {
    // FakeSleep records each requested wait without sleeping, and it reaches the client through
    // Transport::sleep.
    test::FakeSleep sleep;
    Transport t;
    t.sleep = sleep.fn();
    API api = linkedApi(t);
    svc.clearRequests();
    svc.clearFaults();
    // The faults are bound to the event path, so that only event requests consume them.
    for (const auto& f : c.faults) svc.failNext(f.on("/v1/agent/event"));
    Status s = api.Event(9, "applied", json::Json::object());
    EXPECT_EQ(svc.requests("/v1/agent/event").size(), c.attempts);
    EXPECT_EQ(sleep.taken(), c.waits);
    if (c.error.empty()) {
      EXPECT_TRUE(s);
    } else {
      ASSERT_FALSE(s);
      EXPECT_EQ(s.error().message(), c.error);
    }
  }
}

// A refused connection follows the same schedule as a 5xx reply. The check on sleeper relies on
// transport() wiring in the fixture's recorder.
TEST_F(ServiceTest, EventAgainstAServiceThatIsDown) {
  std::string url = svc.url();
  svc.stop();
  API api = NewAPI(url, "t", "", transport());
  Status s = api.Event(1, "error", {{"message", "x"}});
  ASSERT_FALSE(s);
  EXPECT_NE(s.error().message().find(url + "/v1/agent/event"), std::string::npos);
  EXPECT_EQ(sleeper.taken(), (std::vector<std::chrono::milliseconds>{2s, 4s, 6s, 8s}));
}

// headerLimit bounds the wait for response headers: a 10 s stall is cut at about 300 ms with
// "timeout awaiting response headers", well before exchangeLimit.
TEST_F(ServiceTest, HeaderLimitCutsAStallBeforeTheHeaders) {
  Transport t = transport();
  t.headerLimit = 300ms;
  t.exchangeLimit = 10s;
  API api = linkedApi(t);
  svc.failNext(ref::Fault::stall(10s));
  auto start = std::chrono::steady_clock::now();
  auto r = api.Next(0);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("timeout awaiting response headers"), std::string::npos) << r.error().message();
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 2s);

  // A stall shorter than the limit is only slow. On a slow machine the cut request may
  // not have reached the service at all, and its stall would still wait for the next one.
  // The limit is wider here: what is tested is that the stall alone does not cut.
  svc.clearFaults();
  t.headerLimit = 1s;
  API patient = linkedApi(t);
  svc.failNext(ref::Fault::stall(300ms));
  auto slow = patient.Next(0);
  EXPECT_TRUE(slow) << slow.error().message();
}

// The body is about 70 bytes sent one every 100 ms, roughly 7 s. The 1 s header limit does not
// apply once headers have arrived, and the 2.5 s exchange limit cuts the reply part way through.
TEST_F(ServiceTest, StreamingBodyIsGovernedByTheWholeExchangeLimit) {
  Transport t = transport();
  // Limits wide apart, so that a loaded machine cannot blur which one cut the reply.
  t.headerLimit = 1s;
  t.exchangeLimit = 2500ms;
  API api = linkedApi(t);
  // Headers at once, then one byte every 100 ms: 7 seconds in all.
  std::string body = R"({"jobs":[],"pad":")" + std::string(50, 'x') + R"("})";
  svc.failNext(ref::Fault::slowBody(body, 100ms));
  auto start = std::chrono::steady_clock::now();
  auto r = api.Next(0);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);  // what arrived is not a whole JSON object
  EXPECT_GE(took, 2400ms);  // well past the header limit: the body is not under it
  EXPECT_LT(took, 5s);      // cut by the exchange limit long before the body ended

  // A trickling body that ends within the limit is read whole.
  t.exchangeLimit = 5s;
  API patient = linkedApi(t);
  svc.failNext(ref::Fault::slowBody(R"({"jobs":[]})", 30ms));
  EXPECT_TRUE(patient.Next(0));
}

// maxBody truncates the reply. The 403 error JSON is cut mid-string and no longer parses, so the
// message falls back to the status line. A 200 cut short still succeeds when no record is
// requested.
TEST_F(ServiceTest, ReplyBodyIsReadUpToTheLimit) {
  Transport t = transport();
  t.maxBody = 1000;
  API small = linkedApi(t);
  std::string words = std::string(2000, 'w');
  svc.failNext(ref::Fault::reply(403, R"({"error":")" + words + R"("})"));
  auto s = small.call("GET", "/v1/x");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "403 Forbidden");  // the cut body no longer parses
  svc.failNext(ref::Fault::reply(200, std::string(5000, ' ')));
  EXPECT_TRUE(small.call("GET", "/v1/x"));  // no record wanted: success although cut
}

// The cap is 52428800 bytes, which is 50 MiB. A reply of exactly that size arrives whole, and
// larger replies are cut to it while still reporting success and status 200.
TEST_F(ServiceTest, TheProgramsBodyLimitIs50MiB) {
  // At the transport, so that no 50 MiB JSON text has to be parsed.
  HttpClient client(Transport{}, ProxyChoice{});
  for (size_t size : {size_t{52428800}, size_t{52428801}, size_t{60000000}}) {
    // Bytes that differ along the body, so that a piece out of place shows.
    std::string body(size, 'x');
    // Every 4096th byte is a letter cycling a to z: offset 0 is 'a', 4096 is 'b', and 106496 is
    // 'a' again.
    for (size_t i = 0; i < size; i += 4096) body[i] = static_cast<char>('a' + (i / 4096) % 26);
    svc.failNext(ref::Fault::reply(200, body));
    auto reply = client.send({"GET", svc.url() + "/v1/x", {}, std::nullopt});
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->status, 200);
    body.resize(std::min(size, size_t{52428800}));
    // The bodies are compared with ==, so a failure prints only the size message and not up to 50
    // MiB of text.
    EXPECT_TRUE(reply->body == body) << "a reply of " << size << " bytes arrived changed";
  }
}

// remotePort identifies the client connection. Two quick calls share one connection, and a pause
// past idleLimit forces a new one.
TEST_F(ServiceTest, IdleConnectionsAreReusedThenClosed) {
  Transport t = transport();
  t.idleLimit = 1s;
  API api = linkedApi(t);
  ASSERT_TRUE(api.Next(0));
  ASSERT_TRUE(api.Next(0));
  std::this_thread::sleep_for(2200ms);  // the limit works in whole seconds
  ASSERT_TRUE(api.Next(0));
  auto reqs = svc.requests("/v1/agent/next");
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].remotePort, reqs[1].remotePort);  // kept alive
  EXPECT_NE(reqs[1].remotePort, reqs[2].remotePort);  // closed after idling
}

// Eight threads each send 25 events, 200 in all. None may fail, and at most 16 distinct client
// ports shows that connections are reused.
TEST_F(ServiceTest, OneClientServesManyThreads) {
  API api = linkedApi();
  constexpr int kThreads = 8, kEach = 25;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      API copy = api;  // copies share the connections
      for (int k = 0; k < kEach; ++k) {
        if (!copy.Event(i * 100 + k, "files", {{"n", k}})) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(svc.allEvents().size(), static_cast<size_t>(kThreads * kEach));
  std::set<int> ports;
  for (const auto& r : svc.requests("/v1/agent/event")) ports.insert(r.remotePort);
  EXPECT_LE(ports.size(), static_cast<size_t>(kThreads * 2));  // connections are reused
}

}  // namespace
}  // namespace hv
