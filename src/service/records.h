#pragma once
// The service's wire records. Replies are read leniently (keys without regard to case,
// unknown members ignored, missing ones left at zero); integer fields take only numbers
// without a fraction. Each record has a decode function that `API::call` uses.
#include <cstdint>
#include <string>
#include <vector>

#include "common/json.h"
#include "common/result.h"

namespace hv {

// One job handed out by the service (reply of Next).
struct Job {
  int64_t ID = 0;       // id
  int64_t TaskID = 0;   // task_id
  std::string Kind;     // kind
  std::string Payload;  // payload, as compact JSON text; empty when the member is missing
};

// The reply to the greeting.
struct Hello {
  int64_t DeviceID = 0;                           // device_id
  std::string Name;                               // name
  bool Paused = false;                            // paused
  bool RemoteOK = false;                          // remote_ok
  json::Json Settings = json::Json::object();     // settings
  std::string Latest;                             // latest_version
};

// The reply to the start of linking.
struct PairStart {
  std::string DeviceCode;  // device_code
  std::string UserCode;    // user_code
  std::string VerifyURL;   // verify_url
  int64_t Interval = 0;    // interval, seconds
  int64_t ExpiresIn = 0;   // expires_in, seconds
};

// The reply to a question for the outcome of linking.
struct PairPoll {
  std::string Status;   // status: "linked", "denied", "expired", anything else = waiting
  std::string Token;    // token
  int64_t DeviceID = 0; // device_id
  std::string Name;     // name
  std::string Account;  // account
};

// One event of a task, as the task command prints it.
struct TaskEvent {
  int64_t ID = 0;    // id: the cursor of the next request
  std::string Kind;  // kind
  std::string Text;  // text
};

// The state of one task.
struct TaskInfo {
  int64_t ID = 0;                          // id
  std::string State;                       // state
  json::Json Plan = json::Json::object();  // plan
  double Est = 0;                          // est
  double Used = 0;                         // used
  std::string Error;                       // error
  std::string URL;                         // url
  std::vector<TaskEvent> Events;           // events
};

// The reply to creating a task.
struct TaskCreated {
  int64_t ID = 0;   // id
  std::string URL;  // url
};

Status decode(const json::Json& value, Job& out);
Status decode(const json::Json& value, Hello& out);
Status decode(const json::Json& value, PairStart& out);
Status decode(const json::Json& value, PairPoll& out);
Status decode(const json::Json& value, TaskEvent& out);
Status decode(const json::Json& value, TaskInfo& out);
Status decode(const json::Json& value, TaskCreated& out);
// The reply of Next: {"jobs": [...]}; a missing or null list is no jobs.
Status decode(const json::Json& value, std::vector<Job>& out);

}  // namespace hv
