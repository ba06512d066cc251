/*
 * Reads and writes the panel.json discovery record, probes whether a loopback port answers, and
 * produces random hexadecimal keys. writePanelInfo serialises the record with encodePanelInfo and
 * replaces the file through a temporary copy. readPanelInfo returns nothing rather than a partial
 * record.
 */
#include "panel/panel_info.h"

#include <vector>

#include "common/json.h"
#include "config/app_dir.h"
#include "platform/fs.h"
#include "platform/net.h"
#include "platform/random.h"

namespace hv {

std::string encodePanelInfo(const PanelInfo& info) {
  json::OrderedJson o = json::OrderedJson::object();
  o["port"] = info.Port;
  o["key"] = info.Key;
  o["pid"] = info.PID;
  return json::compact(o);
}

std::optional<PanelInfo> readPanelInfo() {
  auto text = platform::readFileBytes(panelFile());
  if (!text) return std::nullopt;
  auto value = json::parse(*text);
  if (!value || !value->is_object()) return std::nullopt;
  PanelInfo info;
  // Any missing or wrongly typed field among port, key and pid makes the whole record unreadable.
  if (!json::Reader(*value).get("port", info.Port).get("key", info.Key).get("pid", info.PID).ok()) return std::nullopt;
  return info;
}

Status writePanelInfo(const PanelInfo& info) {
  fs::path file = panelFile();
  if (auto s = platform::makeDirsPrivate(file.parent_path()); !s) return s;
  // Written beside and renamed into place, so that a start that probes at the same
  // moment never reads half a file.
  fs::path tmp = file;
  tmp += ".tmp";
  if (auto s = platform::writeFilePrivate(tmp, encodePanelInfo(info)); !s) return s;
  return platform::replaceFile(tmp, file);
}

bool portOpen(int64_t port) {
  // Values outside 1 to 65535 are refused before the narrowing cast to int.
  if (port <= 0 || port > 65535) return false;
  return platform::loopbackPortOpen(static_cast<int>(port), std::chrono::milliseconds(500));
}

Result<std::string> randHex(size_t n) {
  std::vector<unsigned char> bytes(n);
  if (auto s = platform::secureRandom(bytes.data(), n); !s) return std::unexpected(s.error());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * n);
  for (unsigned char b : bytes) {
    // The high nibble comes first, so byte 0xA7 becomes "a7".
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0f];
  }
  return out;
}

}  // namespace hv
