#pragma once
// The discovery file panel.json, through which later starts of the program (and the
// status command) find a running panel, and the values it holds.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

namespace hv {

struct PanelInfo {
  int64_t Port = 0;
  std::string Key;
  int64_t PID = 0;
};

// {"port":PORT,"key":"KEY","pid":PID}: compact, in that order, no line end.
std::string encodePanelInfo(const PanelInfo& info);
// The record in panel.json, read leniently; nothing when the file is missing, cannot be
// read or does not parse.
std::optional<PanelInfo> readPanelInfo();
// Writes panel.json whole (owner-only), making the application directory when needed.
Status writePanelInfo(const PanelInfo& info);

// True when something accepts TCP connections on 127.0.0.1 at port within 500 ms.
bool portOpen(int64_t port);

// n bytes from the system's secure random source as 2n lowercase hexadecimal characters.
Result<std::string> randHex(size_t n);

}  // namespace hv
