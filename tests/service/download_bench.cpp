// A large reply must not cost a wait for the sender per 16 KiB. Each iteration fetches the
// same 50 MiB reply with libcurl's default read size and with the transport's, one after
// the other, so that a busy machine slows both alike; the figure and its baseline are medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "ref_service.h"
#include "service/http_client.h"
#include "support/bench_row.h"

namespace hv {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReplyBytes = 52'428'800;
constexpr size_t kCurlDefaultRead = 16'384;

double fetchSeconds(HttpClient& client, const std::string& url) {
  auto t0 = Clock::now();
  auto reply = client.send({"GET", url, {}, std::nullopt});
  auto took = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!reply || reply->body.size() != kReplyBytes) return -1;
  return took;
}

void BM_LargeReply(benchmark::State& state) {
  ref::RefService svc;
  if (!svc.start()) {
    state.SkipWithError("the reference service did not start");
    return;
  }
  svc.failNext(ref::Fault::reply(200, std::string(kReplyBytes, 'x')).repeat(-1));
  const std::string url = svc.url() + "/v1/x";

  Transport baselineTransport;
  baselineTransport.readBuffer = kCurlDefaultRead;
  HttpClient baseline(baselineTransport, ProxyChoice{});  // an empty proxy: none, whatever the environment says
  HttpClient client(Transport{}, ProxyChoice{});

  std::vector<double> base, ours;
  bool baselineFirst = true;
  for (auto _ : state) {
    // Turn about, so that neither side always comes second to a warm server.
    double b = 0, o = 0;
    if (baselineFirst) {
      b = fetchSeconds(baseline, url);
      o = fetchSeconds(client, url);
    } else {
      o = fetchSeconds(client, url);
      b = fetchSeconds(baseline, url);
    }
    baselineFirst = !baselineFirst;
    if (b < 0 || o < 0) {
      state.SkipWithError("a reply came back short");
      break;
    }
    base.push_back(b);
    ours.push_back(o);
    state.SetIterationTime(o);
  }
  svc.stop();
  if (ours.empty()) return;
  double b = test::median(base) * 1000, o = test::median(ours) * 1000;
  // On Linux a loopback read is cheap and the two are level; the reads saved count under
  // Wine, where each is a round trip to wineserver. The goal: never slower.
  test::tableRow(state, "50 MiB reply vs libcurl's default read size, ms", o, b, 1.1);
}
BENCHMARK(BM_LargeReply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace
}  // namespace hv
