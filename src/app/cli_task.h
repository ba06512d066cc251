#pragma once
// task / do: starts a task for the allowed folder of the working directory and follows
// it to its end, asking for the plan's approval on standard input.
#include <chrono>
#include <functional>
#include <ostream>

#include "app/commands.h"
#include "service/api.h"
#include "service/records.h"

namespace hv {

struct TaskHooks {
  std::function<void(std::chrono::milliseconds)> sleep;  // between polls; empty: really sleep
  Transport transport;                                   // of the service client
};

// args: the arguments after the command word.
Status cliTask(const Args& args, Io io, const TaskHooks& hooks);

// The plan of a task as shown for approval.
void printPlan(const TaskInfo& info, std::ostream& out);

}  // namespace hv
