#pragma once
// The agent: the supervisor that connects, greets and reconnects, and the long-poll loop.
#include <memory>

#include "agent/agent_hooks.h"
#include "agent/app_state.h"
#include "common/result.h"
#include "jobs/worker.h"
#include "service/api.h"

namespace hv {

// Keeps this computer connected and carries out its jobs. Without shared state (state
// null) it ends when the computer is not linked or was removed from the account; with it,
// it waits those out and keeps state up to date. Either way it ends on a configuration
// that cannot be loaded (and, for tests, when hooks.stop is requested: success).
Status runAgentForever(AppState* state, const AgentHooks& hooks = {});

// Long-polls for jobs and hands them to the worker until the service stops accepting the
// token (errNotLinked) or the panel asks for a reconnection (success).
Status pollLoop(const API& api, const std::shared_ptr<Worker>& worker, AppState* state, const AgentHooks& hooks = {});

// The proxy address named by a greeting's settings, or "" for the environment's proxy.
std::string customProxy(const json::Json& settings);

}  // namespace hv
