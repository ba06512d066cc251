/*
 * Formats a signed nanosecond count as text. Below one second it uses one sub-second unit with a
 * trimmed fraction; from one second up it uses h, m and s fields, with fractional seconds.
 */
#include "jobs/duration_text.h"

#include <cstdint>

namespace hv {

namespace {

// Writes v / 10^prec's fraction digits without trailing zeros (and without a point when
// there are none) and returns v / 10^prec.
uint64_t fraction(std::string& out, uint64_t v, int prec) {
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) out = "." + digits + out;
  return v;
}

}  // namespace

std::string durationText(std::chrono::nanoseconds d) {
  int64_t ns = d.count();
  bool negative = ns < 0;
  // Negating in unsigned arithmetic keeps the smallest int64 value's magnitude, 2^63,
  // representable.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(ns) : static_cast<uint64_t>(ns);
  if (u == 0) return "0s";
  std::string out;
  if (u < 1000000000) {
    int prec;
    std::string unit;
    if (u < 1000) {
      prec = 0, unit = "ns";
    } else if (u < 1000000) {
      prec = 3, unit = "\xC2\xB5s";
    } else {
      prec = 6, unit = "ms";
    }
    out = unit;
    // For 1500000ns with prec 6, fraction writes ".5ms" and returns 1, giving "1.5ms".
    u = fraction(out, u, prec);
    out = std::to_string(u) + out;
  } else {
    out = "s";
    // For 3723.5s, fraction gives ".5s" and leaves 3723; 3723 % 60 = 3, then 62 % 60 = 2 minutes
    // and 1 hour, giving "1h2m3.5s"; a zero minute field still appears once hours exist
    // ("1h0m0s").
    u = fraction(out, u, 9);
    out = std::to_string(u % 60) + out;
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  return negative ? "-" + out : out;
}

}  // namespace hv
