/*
 * Runs the agent without shared state, so it ends when not linked.
 */
#include "agent/agent.h"
#include "app/commands.h"

namespace hv {

Status cmdAgent(Io) { return runAgentForever(nullptr); }

}  // namespace hv
