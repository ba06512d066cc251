#pragma once
// The state that the agent and the control panel share; one per process.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "jobs/worker.h"

namespace hv {

// A link started from the panel, waiting for the user.
struct PairingCode {
  std::string Code;  // the user code to show
  std::string URL;   // the confirmation address
};

struct AppState {
  std::mutex mu;  // guards every field below; taken before a worker's lock, never after
  bool Connected = false;                   // the last greeting or poll succeeded
  std::shared_ptr<hv::Worker> Worker;       // the worker of the latest connection; never cleared
  std::optional<PairingCode> Pairing;       // set while a panel link waits for the user
  std::string PairErr;                      // the panel's last failed link, else empty
  bool recon = false;                       // the panel asks the agent to reconnect

  // Runs change with mu held. change must not take another lock.
  void set(const std::function<void(AppState&)>& change);
  // Takes the reconnection request: returns recon and clears it.
  bool reconnect();
};

}  // namespace hv
