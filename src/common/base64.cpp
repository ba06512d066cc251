/*
 * Encodes bytes as standard padded base64 and decodes it strictly, reporting the input offset of
 * the first character that breaks the rules. Both directions share one alphabet. Decoding looks
 * each character up in a 256-entry table built from that alphabet at compile time, where -1 marks
 * a byte outside it.
 */
#include "common/base64.h"

#include <array>
#include <cstdint>

namespace hv {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> makeValues() {
  std::array<int8_t, 256> v{};
  for (auto& x : v) x = -1;
  for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return v;
}
constexpr auto kValues = makeValues();

std::unexpected<Error> illegalAt(size_t pos) {
  return fail("illegal base64 data at input byte " + std::to_string(pos));
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  std::string out;
  // Every started group of three bytes yields four characters, so 4 input bytes reserve (4 + 2) /
  // 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes are packed into 24 bits and sent out as four 6-bit indices, high bits first:
    // "Man" (0x4D 0x61 0x6E) gives indices 19, 22, 5 and 46, which is "TWFu".
    uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += kAlphabet[n & 63];
  }
  size_t rest = bytes.size() - i;
  // One leftover byte fills two characters and two pads; two leftover bytes fill three characters
  // and one pad.
  if (rest == 1) {
    uint32_t n = byte(i) << 16;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += "==";
  } else if (rest == 2) {
    uint32_t n = byte(i) << 16 | byte(i + 1) << 8;
    out += kAlphabet[n >> 18 & 63];
    out += kAlphabet[n >> 12 & 63];
    out += kAlphabet[n >> 6 & 63];
    out += '=';
  }
  return out;
}

Result<std::string> base64Decode(std::string_view text) {
  // A bad character is reported before a bad length, so the message points at something real;
  // otherwise it points at the start of the incomplete last group, so length 6 reports 4.
  if (text.size() % 4 != 0) {
    // Point at the first byte that cannot be part of a whole group, or at a bad character.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '=' && kValues[static_cast<unsigned char>(text[i])] < 0) return illegalAt(i);
    }
    return illegalAt(text.size() / 4 * 4);
  }
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t g = 0; g < text.size(); g += 4) {
    bool last = g + 4 == text.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[g + k];
      // "=" counts as padding only in the third or fourth place of the last group. Anywhere else
      // it reaches the table, where it is -1 and rejected; "=" followed by a letter fails on the
      // pad check.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return illegalAt(g + k);  // data after padding
      v[k] = kValues[static_cast<unsigned char>(c)];
      if (v[k] < 0) return illegalAt(g + k);
    }
    uint32_t n = static_cast<uint32_t>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out += static_cast<char>(n >> 16 & 0xff);
    // Two pads leave one decoded byte and one pad leaves two, matching what the encoder wrote.
    if (pad < 2) out += static_cast<char>(n >> 8 & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
    // Bits that the padding leaves unused must be zero.
    if ((pad == 2 && (n & 0xffff) != 0) || (pad == 1 && (n & 0xff) != 0)) return illegalAt(g + 3 - pad);
  }
  return out;
}

}  // namespace hv
