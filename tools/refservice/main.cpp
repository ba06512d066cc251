// halvergan-refservice: the local reference service on 127.0.0.1, for running the program
// end to end on one machine. Point the program at it with HALVERGAN_SERVER.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "ref_service.h"

namespace {

// Written by onSignal and polled by the wait loop in main; it is atomic so the write made in the
// signal handler is seen by the loop.
std::atomic<bool> stopRequested{false};

void onSignal(int) { stopRequested = true; }

const char* kUsage =
    "usage: halvergan-refservice [--port N] [--auto-confirm] [--account NAME]\n"
    "                            [--interval SECONDS] [--expires SECONDS]\n"
    "                            [--settings JSON] [--paused] [--latest VERSION]\n"
    "\n"
    "Serves the Halvergan service protocol on http://127.0.0.1:PORT until stopped.\n"
    "Run the program with HALVERGAN_SERVER=http://127.0.0.1:PORT to use it.\n";

// strtoll leaves end on the first unconverted character, so "80x" fails because *end is 'x'. The
// empty test is needed because strtoll on "" converts nothing and leaves end at the terminator.
bool parseInt(const std::string& s, int64_t& out) {
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (s.empty() || *end != '\0') return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  hv::ref::Options opts;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Consumes the following argument by advancing i, so the loop skips it; it returns false when
    // the flag is the last argument.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    std::string v;
    int64_t n = 0;
    if (a == "--auto-confirm") {
      opts.autoConfirm = true;
    } else if (a == "--paused") {
      opts.paused = true;
    } else if (a == "--port" && value(v) && parseInt(v, n) && n >= 0 && n <= 65535) {
      opts.port = static_cast<int>(n);
    } else if (a == "--interval" && value(v) && parseInt(v, n)) {
      opts.interval = n;
    } else if (a == "--expires" && value(v) && parseInt(v, n)) {
      opts.expiresIn = n;
    } else if (a == "--account" && value(v)) {
      opts.account = v;
    } else if (a == "--latest" && value(v)) {
      opts.latestVersion = v;
    } else if (a == "--settings" && value(v)) {
      // Parsing without exceptions yields a discarded value on bad JSON; valid JSON that is not an
      // object, such as "[1]", is rejected too.
      opts.settings = hv::ref::Json::parse(v, nullptr, false);
      if (opts.settings.is_discarded() || !opts.settings.is_object()) {
        std::cerr << "--settings needs a JSON object\n";
        return 2;
      }
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      std::cerr << kUsage;
      return 2;
    }
  }

  hv::ref::RefService svc(opts);
  if (!svc.start()) {
    std::cerr << "cannot listen on 127.0.0.1 port " << opts.port << "\n";
    return 1;
  }
  // The handlers are installed only after the server is listening; a signal just sets the flag
  // that the 100 ms loop below checks.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  std::cout << "Halvergan reference service on " << svc.url() << std::endl;
  while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Reached once a signal set the flag; stop() ends the server and joins its thread before main
  // returns 0.
  svc.stop();
  return 0;
}
