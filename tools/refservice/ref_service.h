#pragma once
// A local reference service: the service's whole protocol on 127.0.0.1, state in memory,
// for running the program end to end on one machine and for tests. It has its own JSON
// handling and never uses the program's client code.
//
// Requests it answers (JSON bodies; agent and task requests need "Authorization: Bearer"
// with a token it issued, else 401):
//   POST /v1/pair/start     {name, os, version, kind} -> {device_code, user_code,
//                           verify_url, interval, expires_in}
//   POST /v1/pair/poll      {device_code} -> {status} "pending", "denied", "expired", or
//                           "linked" with {token, device_id, name, account}
//   GET  /pair?code=CODE    the confirmation page (Confirm and Refuse buttons), which posts
//                           to /pair/confirm or /pair/refuse
//   POST /v1/agent/hello    {folders, version} -> {device_id, name, paused, remote_ok,
//                           settings, latest_version}
//   GET  /v1/agent/next?wait=N  a long poll: answers {jobs: [...]} as soon as a job is
//                           queued, or with no jobs after N seconds (at most maxWait)
//   POST /v1/agent/event    {job_id, kind, data} -> {} (stored; see events())
//   POST /v1/agent/task     {folder, mode, prompt} -> {id, url}
//   GET  /v1/agent/task/ID?after=N  the task's state with its events after event N
//   POST /v1/agent/task/ID/approve | /cancel | /undo  {} -> {}
//   GET  /tasks/ID          the task's page (the url of a task): plan, events and the
//                           buttons a person answers with, which post to
//   POST /tasks/ID/approve | /cancel | /undo  (form posts; the same as the requests above)
//
// Tasks are carried by a Planner. The built-in one, TaskPlanner (task_planner.h), runs a
// task for real from a few documented rules: context, plan, approval, execute, apply
// with edits, commands and the test command, "waiting_you" for what the Danger wall held
// back, done with credits, undo. The base Planner is a minimal one for tests that drive
// jobs themselves: a new task gets a context job and waits in "planning"; approve sets
// "approved"; every job event becomes a task event. setPlanner() replaces the planner.
//
// Scripting for tests: queueJob(), events()/waitForEvent(), failNext() (a status and
// body, a stall before the headers, a body that trickles, a body that is not JSON), the
// requests as received (requests()), and the pairing and greeting state.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace hv::ref {

using Json = nlohmann::json;

struct Options {
  int port = 0;                // 0: a free port chosen by the system
  bool autoConfirm = false;    // links are confirmed without the page
  std::string account = "dev@example.test";
  int64_t interval = 5;        // pair/start's interval
  int64_t expiresIn = 600;     // pair/start's expires_in; 0 makes codes expire at once
  Json settings = Json::object();  // hello's settings
  bool paused = false;         // hello's paused
  std::string latestVersion = "1.0.0";
  std::chrono::seconds maxWait{30};  // the longest a next request is held
};

// One request as it arrived.
struct Request {
  std::string method;
  std::string target;  // path and query, as sent
  std::string path;    // without the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remotePort = 0;  // the client's port: one per connection
  // The first header of that name (any letter case), or "".
  std::string header(const std::string& name) const;
  Json json() const;  // the body parsed, or null
};

// How the next matching replies misbehave.
struct Fault {
  enum class Kind { Reply, Stall, SlowBody };
  Kind kind = Kind::Reply;
  int status = 500;
  std::string body;
  std::string contentType = "application/json";
  std::chrono::milliseconds delay{0};  // Stall: wait before the headers; SlowBody: between bytes
  std::string path;  // only requests whose path starts with this; empty: any request
  int times = 1;     // how many replies; -1: every matching reply from now on

  // Answers with this status and body instead of the real reply.
  static Fault reply(int status, std::string body = "");
  // Status 200 with a body that is not JSON.
  static Fault notJson();
  // Holds the request for delay (or until stop) before it is answered as usual.
  static Fault stall(std::chrono::milliseconds delay);
  // Status 200 at once, then body one byte every pause.
  static Fault slowBody(std::string body, std::chrono::milliseconds pause);

  Fault on(std::string pathPrefix) const;
  Fault repeat(int n) const;
};

struct Pairing {
  std::string deviceCode, userCode;
  std::string name, os, version, kind;  // as sent by pair/start
  std::string state;                    // "pending", "linked" or "denied"
  std::string token;                    // once linked
  int64_t deviceID = 0;
};

struct Job {
  int64_t id = 0;
  int64_t taskID = 0;
  std::string kind;
  Json payload;  // null: no payload member
};

struct JobEvent {
  int64_t jobID = 0;
  int64_t taskID = 0;  // the task of the job, 0 when unknown
  std::string kind;
  Json data;
};

struct TaskEvent {
  int64_t id = 0;
  std::string kind, text;
};

struct Task {
  int64_t id = 0;
  std::string folder, prompt, mode;
  std::string state = "queued";
  Json plan = Json::object();
  double est = 0, used = 0;
  std::string error;
  std::string url;
  std::vector<TaskEvent> events;
};

class RefService;

// What happens to tasks. Called without the service's lock held, so a planner may use the
// scripting interface (queueJob, updateTask, addTaskEvent).
class Planner {
 public:
  virtual ~Planner() = default;
  virtual void taskCreated(RefService& svc, const Task& task);
  virtual void taskApproved(RefService& svc, const Task& task);
  virtual void taskCancelled(RefService& svc, const Task& task);
  virtual void undoRequested(RefService& svc, const Task& task);
  virtual void jobEvent(RefService& svc, const JobEvent& event);
};

class RefService {
 public:
  explicit RefService(Options options = {});
  ~RefService();
  RefService(const RefService&) = delete;
  RefService& operator=(const RefService&) = delete;

  // Listens on 127.0.0.1; false when the port cannot be bound.
  bool start();
  void stop();
  int port() const { return port_; }
  std::string url() const;  // http://127.0.0.1:PORT

  // Linking.
  std::vector<Pairing> pairings() const;
  bool confirm(const std::string& userCode);
  bool refuse(const std::string& userCode);
  // A linked computer without the pairing flow; returns its token.
  std::string addDevice(const std::string& name);
  // Every issued token stops working (the computer was removed): agent requests get 401.
  void revokeTokens();

  // The greeting.
  void setSettings(Json settings);
  void setPaused(bool paused);
  void setLatestVersion(std::string version);

  // Jobs and their events.
  int64_t queueJob(const std::string& kind, Json payload = nullptr, int64_t taskID = 0);
  std::vector<Job> queuedJobs() const;
  std::vector<JobEvent> events(int64_t jobID) const;
  std::vector<JobEvent> allEvents() const;
  // Waits (really; this is a test helper) until an event of kind for the job arrived.
  std::optional<JobEvent> waitForEvent(int64_t jobID, const std::string& kind, std::chrono::milliseconds timeout);

  // Tasks.
  std::optional<Task> task(int64_t id) const;
  void updateTask(int64_t id, const std::function<void(Task&)>& change);
  int64_t addTaskEvent(int64_t taskID, const std::string& kind, const std::string& text);
  void setPlanner(std::shared_ptr<Planner> planner);

  // Misbehaviour and what arrived.
  void failNext(Fault fault);
  void clearFaults();
  std::vector<Request> requests() const;
  std::vector<Request> requests(const std::string& pathPrefix) const;
  void clearRequests();

 private:
  struct Device {
    std::string name;
    int64_t id = 0;
  };

  void handle(const httplib::Request& req, httplib::Response& res);
  bool applyFault(const httplib::Request& req, httplib::Response& res);
  static constexpr size_t kReplyPiece = 64 * 1024;
  void sendInPieces(httplib::Response& res, std::string body, const std::string& contentType);
  void route(const httplib::Request& req, httplib::Response& res);
  bool authorised(const httplib::Request& req, Device& device);
  std::string issueToken(const std::string& name, int64_t& deviceID);  // with mu_ held

  void pairStart(const Json& body, httplib::Response& res);
  void pairPoll(const Json& body, httplib::Response& res);
  void pairPage(const httplib::Request& req, httplib::Response& res);
  void pairAnswer(const httplib::Request& req, httplib::Response& res, bool confirmed);
  void hello(const Device& device, httplib::Response& res);
  void next(const httplib::Request& req, httplib::Response& res);
  void event(const Json& body, httplib::Response& res);
  void createTask(const Json& body, httplib::Response& res);
  void taskRequest(const httplib::Request& req, const std::string& rest, httplib::Response& res);
  void taskPage(const httplib::Request& req, const std::string& rest, httplib::Response& res);
  void taskAction(const Task& task, const std::string& action);
  std::string randomHex(size_t bytes);

  Options options_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable cv_;  // jobs queued, events stored, stop
  bool stopping_ = false;
  std::vector<Request> requests_;
  std::deque<Fault> faults_;
  std::vector<Pairing> pairings_;
  std::map<std::string, std::chrono::steady_clock::time_point> pairingStarted_;  // by device code
  std::map<std::string, Device> tokens_;  // by token
  int64_t nextDeviceID_ = 1;
  std::deque<Job> queue_;
  std::map<int64_t, int64_t> jobTask_;  // job id -> task id
  int64_t nextJobID_ = 1;
  std::vector<JobEvent> events_;
  std::map<int64_t, Task> tasks_;
  int64_t nextTaskID_ = 1;
  int64_t nextTaskEventID_ = 1;
  std::shared_ptr<Planner> planner_;
  std::mt19937_64 rng_;
};

}  // namespace hv::ref
