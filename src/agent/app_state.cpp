/*
 * Both methods hold mu, so changes from the panel and the agent threads never interleave.
 */
#include "agent/app_state.h"

namespace hv {

void AppState::set(const std::function<void(AppState&)>& change) {
  std::lock_guard lock(mu);
  change(*this);
}

bool AppState::reconnect() {
  std::lock_guard lock(mu);
  bool asked = recon;
  recon = false;
  return asked;
}

}  // namespace hv
