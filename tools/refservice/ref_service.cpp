#include "ref_service.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "task_planner.h"

namespace hv::ref {

namespace {

void sendJson(httplib::Response& res, int status, const Json& value) {
  res.status = status;
  res.set_content(value.dump(), "application/json");
}

void sendError(httplib::Response& res, int status, const std::string& message) {
  sendJson(res, status, Json{{"error", message}});
}

std::string htmlEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

void sendPage(httplib::Response& res, int status, const std::string& title, const std::string& inner) {
  res.status = status;
  res.set_content("<!doctype html><html><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
                      "</title></head><body style=\"font-family:sans-serif;max-width:36em;margin:3em auto\">" + inner +
                      "</body></html>",
                  "text/html; charset=utf-8");
}

bool lowerEquals(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::optional<int64_t> parseId(const std::string& s) {
  if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return std::stoll(s);
}

Json jobJson(const Job& job) {
  Json j = {{"id", job.id}, {"task_id", job.taskID}, {"kind", job.kind}};
  if (!job.payload.is_null()) j["payload"] = job.payload;
  return j;
}

}  // namespace

// ---- Request, Fault ---------------------------------------------------------------

std::string Request::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (lowerEquals(k, name)) return v;
  }
  return "";
}

Json Request::json() const {
  Json v = Json::parse(body, nullptr, false);
  return v.is_discarded() ? Json() : v;
}

Fault Fault::reply(int status, std::string body) {
  Fault f;
  f.status = status;
  f.body = std::move(body);
  return f;
}

Fault Fault::notJson() {
  Fault f;
  f.status = 200;
  f.body = "<html><body>Service temporarily unavailable</body></html>";
  f.contentType = "text/html";
  return f;
}

Fault Fault::stall(std::chrono::milliseconds delay) {
  Fault f;
  f.kind = Kind::Stall;
  f.delay = delay;
  return f;
}

Fault Fault::slowBody(std::string body, std::chrono::milliseconds pause) {
  Fault f;
  f.kind = Kind::SlowBody;
  f.status = 200;
  f.body = std::move(body);
  f.delay = pause;
  return f;
}

Fault Fault::on(std::string pathPrefix) const {
  Fault f = *this;
  f.path = std::move(pathPrefix);
  return f;
}

Fault Fault::repeat(int n) const {
  Fault f = *this;
  f.times = n;
  return f;
}

// ---- The built-in planner ---------------------------------------------------------

void Planner::taskCreated(RefService& svc, const Task& task) {
  svc.queueJob("context", Json{{"folder", task.folder}, {"prompt", task.prompt}}, task.id);
  svc.updateTask(task.id, [](Task& t) { t.state = "planning"; });
  svc.addTaskEvent(task.id, "status", "Reading the project");
}

void Planner::taskApproved(RefService& svc, const Task& task) {
  svc.updateTask(task.id, [](Task& t) { t.state = "approved"; });
}

void Planner::taskCancelled(RefService& svc, const Task& task) {
  svc.queueJob("cancel", nullptr, task.id);
  svc.updateTask(task.id, [](Task& t) { t.state = "cancelled"; });
}

void Planner::undoRequested(RefService& svc, const Task& task) { svc.queueJob("undo", nullptr, task.id); }

void Planner::jobEvent(RefService& svc, const JobEvent& event) {
  if (event.taskID == 0) return;
  std::string line = event.kind;
  if (event.kind == "error" && event.data.is_object()) line = "error: " + text(event.data, "message");
  svc.addTaskEvent(event.taskID, event.kind, line);
  if (event.kind == "undone") svc.updateTask(event.taskID, [](Task& t) { t.state = "undone"; });
}

// ---- Life cycle -------------------------------------------------------------------

RefService::RefService(Options options)
    : options_(std::move(options)), planner_(std::make_shared<TaskPlanner>()), rng_(std::random_device{}()) {}

RefService::~RefService() { stop(); }

bool RefService::start() {
  {
    std::lock_guard lock(mu_);
    stopping_ = false;
  }
  server_ = std::make_unique<httplib::Server>();
  // Long polls and stalls each hold a thread.
  server_->new_task_queue = [] { return new httplib::ThreadPool(32); };
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(1000);
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  // httplib listens with a backlog of 5: a burst of new connections would lose SYNs and
  // wait a second for the retry. Listening again on the bound socket raises it (Windows
  // keeps its own value and ignores the second call).
  auto listenSocket = std::make_shared<socket_t>(INVALID_SOCKET);
  server_->set_socket_options([listenSocket](socket_t sock) {
    httplib::default_socket_options(sock);
    *listenSocket = sock;
  });
  if (options_.port == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) {
    server_.reset();
    port_ = 0;
    return false;
  }
  if (*listenSocket != INVALID_SOCKET) ::listen(*listenSocket, 128);
  // Shared with the thread, which outlives this call.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  thread_ = std::thread([this, ended] {
    server_->listen_after_bind();
    *ended = true;
  });
  // A stop() before the listening loop runs would be missed and stop() would then wait
  // for ever: return only once the loop runs (or has given up).
  while (!server_->is_running() && !*ended) std::this_thread::yield();
  return true;
}

void RefService::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

std::string RefService::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string RefService::randomHex(size_t bytes) {
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    auto b = static_cast<unsigned>(rng_() & 0xff);
    out += "0123456789abcdef"[b >> 4];
    out += "0123456789abcdef"[b & 15];
  }
  return out;
}

// ---- Dispatch ---------------------------------------------------------------------

void RefService::handle(const httplib::Request& req, httplib::Response& res) {
  Request r;
  r.method = req.method;
  r.target = req.target;
  r.path = req.path;
  for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
  r.body = req.body;
  r.remotePort = req.remote_port;
  {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(r));
  }
  if (applyFault(req, res)) return;
  route(req, res);
}

bool RefService::applyFault(const httplib::Request& req, httplib::Response& res) {
  std::unique_lock lock(mu_);
  auto it = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) { return req.path.starts_with(f.path); });
  if (it == faults_.end()) return false;
  Fault f = *it;
  if (it->times > 0 && --it->times == 0) faults_.erase(it);
  switch (f.kind) {
    case Fault::Kind::Reply:
      lock.unlock();
      res.status = f.status;
      res.set_content(f.body, f.contentType);
      return true;
    case Fault::Kind::Stall:
      if (cv_.wait_for(lock, f.delay, [this] { return stopping_; })) {
        lock.unlock();
        sendError(res, 503, "the service is stopping");
        return true;
      }
      return false;  // then answered as usual, late
    case Fault::Kind::SlowBody: {
      lock.unlock();
      res.status = f.status;
      auto body = std::make_shared<std::string>(f.body);
      res.set_content_provider(body->size(), f.contentType,
                               [this, body, pause = f.delay](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (!sink.write(body->data() + offset, 1)) return false;
                                 std::unique_lock l(mu_);
                                 return !cv_.wait_for(l, pause, [this] { return stopping_; });
                               });
      return true;
    }
  }
  return false;
}

bool RefService::authorised(const httplib::Request& req, Device& device) {
  std::string auth = req.get_header_value("Authorization");
  if (!auth.starts_with("Bearer ")) return false;
  std::lock_guard lock(mu_);
  auto it = tokens_.find(auth.substr(7));
  if (it == tokens_.end()) return false;
  device = it->second;
  return true;
}

void RefService::route(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;
  const bool post = req.method == "POST";
  Json body;
  if (post && path.starts_with("/v1/")) {
    body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return sendError(res, 400, "the request body is not a JSON object");
  }

  if (post && path == "/v1/pair/start") return pairStart(body, res);
  if (post && path == "/v1/pair/poll") return pairPoll(body, res);
  if (!post && path == "/pair") return pairPage(req, res);
  if (post && path == "/pair/confirm") return pairAnswer(req, res, true);
  if (post && path == "/pair/refuse") return pairAnswer(req, res, false);

  if (path.starts_with("/v1/agent/")) {
    Device device;
    if (!authorised(req, device)) return sendError(res, 401, "this computer is not linked");
    if (post && path == "/v1/agent/hello") return hello(device, res);
    if (!post && path == "/v1/agent/next") return next(req, res);
    if (post && path == "/v1/agent/event") return event(body, res);
    if (post && path == "/v1/agent/task") return createTask(body, res);
    if (path.starts_with("/v1/agent/task/")) return taskRequest(req, path.substr(15), res);
  }
  if (path.starts_with("/tasks/")) return taskPage(req, path.substr(7), res);
  sendError(res, 404, "no such request: " + req.method + " " + path);
}

// ---- Linking ----------------------------------------------------------------------

void RefService::pairStart(const Json& body, httplib::Response& res) {
  Pairing p;
  p.name = text(body, "name");
  p.os = text(body, "os");
  p.version = text(body, "version");
  p.kind = text(body, "kind");
  p.state = "pending";
  {
    std::lock_guard lock(mu_);
    p.deviceCode = randomHex(16);
    std::string letters;
    for (int i = 0; i < 8; ++i) letters += "ABCDEFGHJKLMNPQRSTUVWXYZ23456789"[rng_() % 32];
    p.userCode = letters.substr(0, 4) + "-" + letters.substr(4);
    pairingStarted_[p.deviceCode] = std::chrono::steady_clock::now();
    pairings_.push_back(p);
  }
  if (options_.autoConfirm) confirm(p.userCode);
  sendJson(res, 200,
           Json{{"device_code", p.deviceCode},
                {"user_code", p.userCode},
                {"verify_url", url() + "/pair?code=" + p.userCode},
                {"interval", options_.interval},
                {"expires_in", options_.expiresIn}});
}

void RefService::pairPoll(const Json& body, httplib::Response& res) {
  std::string code = text(body, "device_code");
  std::lock_guard lock(mu_);
  auto it = std::find_if(pairings_.begin(), pairings_.end(), [&](const Pairing& p) { return p.deviceCode == code; });
  if (it == pairings_.end()) return sendError(res, 400, "unknown device code");
  if (it->state == "pending" &&
      std::chrono::steady_clock::now() >= pairingStarted_[code] + std::chrono::seconds(options_.expiresIn)) {
    return sendJson(res, 200, Json{{"status", "expired"}});
  }
  if (it->state != "linked") return sendJson(res, 200, Json{{"status", it->state}});
  sendJson(res, 200,
           Json{{"status", "linked"},
                {"token", it->token},
                {"device_id", it->deviceID},
                {"name", it->name},
                {"account", options_.account}});
}

void RefService::pairPage(const httplib::Request& req, httplib::Response& res) {
  std::string code = req.get_param_value("code");
  std::optional<Pairing> p;
  {
    std::lock_guard lock(mu_);
    for (const auto& q : pairings_) {
      if (q.userCode == code) p = q;
    }
  }
  if (!p) return sendPage(res, 404, "Unknown code", "<p>This code is not known. Start linking again.</p>");
  if (p->state != "pending") {
    return sendPage(res, 200, "Link a computer", "<p>This code was already answered: " + htmlEscape(p->state) + ".</p>");
  }
  std::string c = htmlEscape(code);
  sendPage(res, 200, "Link a computer",
           "<h1>Link \"" + htmlEscape(p->name) + "\" to " + htmlEscape(options_.account) +
               "</h1><p>Check that your computer shows this code:</p><p style=\"font-size:2em\"><b>" + c +
               "</b></p><form method=\"post\" action=\"/pair/confirm\" style=\"display:inline\">"
               "<input type=\"hidden\" name=\"code\" value=\"" + c +
               "\"><button type=\"submit\">Confirm</button></form> "
               "<form method=\"post\" action=\"/pair/refuse\" style=\"display:inline\">"
               "<input type=\"hidden\" name=\"code\" value=\"" + c + "\"><button type=\"submit\">Refuse</button></form>");
}

void RefService::pairAnswer(const httplib::Request& req, httplib::Response& res, bool confirmed) {
  std::string code = req.get_param_value("code");
  bool done = confirmed ? confirm(code) : refuse(code);
  if (!done) return sendPage(res, 404, "Unknown code", "<p>This code is not waiting for an answer.</p>");
  sendPage(res, 200, "Link a computer",
           confirmed ? "<p>The computer is linked. You can close this page.</p>"
                     : "<p>Linking was refused. Nothing was linked.</p>");
}

std::string RefService::issueToken(const std::string& name, int64_t& deviceID) {
  std::string token = "hvt_" + randomHex(20);
  deviceID = nextDeviceID_++;
  tokens_[token] = Device{name, deviceID};
  return token;
}

bool RefService::confirm(const std::string& userCode) {
  std::lock_guard lock(mu_);
  for (auto& p : pairings_) {
    if (p.userCode == userCode && p.state == "pending") {
      p.state = "linked";
      p.token = issueToken(p.name, p.deviceID);
      return true;
    }
  }
  return false;
}

bool RefService::refuse(const std::string& userCode) {
  std::lock_guard lock(mu_);
  for (auto& p : pairings_) {
    if (p.userCode == userCode && p.state == "pending") {
      p.state = "denied";
      return true;
    }
  }
  return false;
}

std::vector<Pairing> RefService::pairings() const {
  std::lock_guard lock(mu_);
  return pairings_;
}

std::string RefService::addDevice(const std::string& name) {
  std::lock_guard lock(mu_);
  int64_t id = 0;
  return issueToken(name, id);
}

void RefService::revokeTokens() {
  std::lock_guard lock(mu_);
  tokens_.clear();
}

// ---- Agent requests ---------------------------------------------------------------

void RefService::hello(const Device& device, httplib::Response& res) {
  std::lock_guard lock(mu_);
  sendJson(res, 200,
           Json{{"device_id", device.id},
                {"name", device.name},
                {"paused", options_.paused},
                {"remote_ok", true},
                {"settings", options_.settings},
                {"latest_version", options_.latestVersion}});
}

void RefService::setSettings(Json settings) {
  std::lock_guard lock(mu_);
  options_.settings = std::move(settings);
}

void RefService::setPaused(bool paused) {
  std::lock_guard lock(mu_);
  options_.paused = paused;
}

void RefService::setLatestVersion(std::string version) {
  std::lock_guard lock(mu_);
  options_.latestVersion = std::move(version);
}

void RefService::next(const httplib::Request& req, httplib::Response& res) {
  int64_t wait = 0;
  if (auto w = parseId(req.get_param_value("wait"))) wait = *w;
  wait = std::min<int64_t>(wait, options_.maxWait.count());
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, std::chrono::seconds(wait), [this] { return stopping_ || !queue_.empty(); });
  Json jobs = Json::array();
  while (!queue_.empty()) {
    jobs.push_back(jobJson(queue_.front()));
    queue_.pop_front();
  }
  lock.unlock();
  sendJson(res, 200, Json{{"jobs", jobs}});
}

void RefService::event(const Json& body, httplib::Response& res) {
  auto id = body.find("job_id");
  auto kind = body.find("kind");
  auto data = body.find("data");
  if (id == body.end() || !id->is_number_integer() || kind == body.end() || !kind->is_string() ||
      data == body.end() || !data->is_object()) {
    return sendError(res, 400, "an event needs job_id (integer), kind (text) and data (object)");
  }
  JobEvent ev{id->get<int64_t>(), 0, kind->get<std::string>(), *data};
  {
    std::lock_guard lock(mu_);
    auto t = jobTask_.find(ev.jobID);
    if (t != jobTask_.end()) ev.taskID = t->second;
    events_.push_back(ev);
  }
  cv_.notify_all();
  std::shared_ptr<Planner> planner;
  {
    std::lock_guard lock(mu_);
    planner = planner_;
  }
  planner->jobEvent(*this, ev);
  sendJson(res, 200, Json::object());
}

int64_t RefService::queueJob(const std::string& kind, Json payload, int64_t taskID) {
  int64_t id;
  {
    std::lock_guard lock(mu_);
    id = nextJobID_++;
    queue_.push_back(Job{id, taskID, kind, std::move(payload)});
    jobTask_[id] = taskID;
  }
  cv_.notify_all();
  return id;
}

std::vector<Job> RefService::queuedJobs() const {
  std::lock_guard lock(mu_);
  return {queue_.begin(), queue_.end()};
}

std::vector<JobEvent> RefService::events(int64_t jobID) const {
  std::lock_guard lock(mu_);
  std::vector<JobEvent> out;
  for (const auto& e : events_) {
    if (e.jobID == jobID) out.push_back(e);
  }
  return out;
}

std::vector<JobEvent> RefService::allEvents() const {
  std::lock_guard lock(mu_);
  return events_;
}

std::optional<JobEvent> RefService::waitForEvent(int64_t jobID, const std::string& kind,
                                                 std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  std::optional<JobEvent> found;
  cv_.wait_for(lock, timeout, [&] {
    for (const auto& e : events_) {
      if (e.jobID == jobID && e.kind == kind) {
        found = e;
        return true;
      }
    }
    return stopping_;
  });
  return found;
}

// ---- Tasks ------------------------------------------------------------------------

void RefService::createTask(const Json& body, httplib::Response& res) {
  Task t;
  t.folder = text(body, "folder");
  t.prompt = text(body, "prompt");
  t.mode = text(body, "mode");
  std::shared_ptr<Planner> planner;
  {
    std::lock_guard lock(mu_);
    t.id = nextTaskID_++;
    t.url = url() + "/tasks/" + std::to_string(t.id);
    tasks_[t.id] = t;
    planner = planner_;
  }
  planner->taskCreated(*this, t);
  sendJson(res, 200, Json{{"id", t.id}, {"url", t.url}});
}

void RefService::taskRequest(const httplib::Request& req, const std::string& rest, httplib::Response& res) {
  size_t slash = rest.find('/');
  auto id = parseId(rest.substr(0, slash));
  std::string action = slash == std::string::npos ? "" : rest.substr(slash + 1);
  auto t = id ? task(*id) : std::nullopt;
  if (!t) return sendError(res, 404, "no such task");

  if (req.method == "GET" && action.empty()) {
    int64_t after = 0;
    if (auto a = parseId(req.get_param_value("after"))) after = *a;
    Json events = Json::array();
    for (const auto& e : t->events) {
      if (e.id > after) events.push_back(Json{{"id", e.id}, {"kind", e.kind}, {"text", e.text}});
    }
    return sendJson(res, 200,
                    Json{{"id", t->id},
                         {"state", t->state},
                         {"plan", t->plan},
                         {"est", t->est},
                         {"used", t->used},
                         {"error", t->error},
                         {"url", t->url},
                         {"events", events}});
  }
  if (req.method != "POST" || (action != "approve" && action != "cancel" && action != "undo")) {
    return sendError(res, 404, "no such request: " + req.method + " " + req.path);
  }
  taskAction(*t, action);
  sendJson(res, 200, Json::object());
}

void RefService::taskAction(const Task& t, const std::string& action) {
  std::shared_ptr<Planner> planner;
  {
    std::lock_guard lock(mu_);
    planner = planner_;
  }
  if (action == "approve") planner->taskApproved(*this, t);
  if (action == "cancel") planner->taskCancelled(*this, t);
  if (action == "undo") planner->undoRequested(*this, t);
}

// The task's page: what a person sees on the dashboard, with the buttons that answer it.
void RefService::taskPage(const httplib::Request& req, const std::string& rest, httplib::Response& res) {
  size_t slash = rest.find('/');
  auto id = parseId(rest.substr(0, slash));
  std::string action = slash == std::string::npos ? "" : rest.substr(slash + 1);
  auto t = id ? task(*id) : std::nullopt;
  if (!t) return sendPage(res, 404, "No such task", "<p>No such task.</p>");
  if (req.method == "POST") {
    if (action != "approve" && action != "cancel" && action != "undo") {
      return sendPage(res, 404, "No such action", "<p>No such action.</p>");
    }
    taskAction(*t, action);
    res.status = 303;
    res.set_header("Location", "/tasks/" + std::to_string(t->id));
    return;
  }
  if (!action.empty()) return sendPage(res, 404, "No such page", "<p>No such page.</p>");
  auto button = [&](const std::string& act, const std::string& label) {
    return "<form method=\"post\" action=\"/tasks/" + std::to_string(t->id) + "/" + act +
           "\" style=\"display:inline\"><button type=\"submit\">" + htmlEscape(label) + "</button></form> ";
  };
  std::string inner = "<h1>Task " + std::to_string(t->id) + "</h1><p>" + htmlEscape(t->prompt) +
                      "</p><p>State: <b>" + htmlEscape(t->state) + "</b></p>";
  if (!t->error.empty()) inner += "<p>" + htmlEscape(t->error) + "</p>";
  if (t->plan.is_object() && t->plan.contains("summary")) {
    inner += "<h2>Plan</h2><pre>" + htmlEscape(t->plan.dump(2)) + "</pre>";
  }
  inner += "<h2>Events</h2><ul>";
  for (const auto& e : t->events) inner += "<li>" + htmlEscape(e.text) + "</li>";
  inner += "</ul>";
  if (t->state == "awaiting_approval") inner += button("approve", "Approve plan") + button("cancel", "Cancel");
  if (t->state == "waiting_you") inner += button("approve", "Allow once and continue") + button("cancel", "Cancel");
  if (t->state == "done" || t->state == "failed") inner += button("undo", "Undo");
  sendPage(res, 200, "Task " + std::to_string(t->id), inner);
}

std::optional<Task> RefService::task(int64_t id) const {
  std::lock_guard lock(mu_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return std::nullopt;
  return it->second;
}

void RefService::updateTask(int64_t id, const std::function<void(Task&)>& change) {
  std::lock_guard lock(mu_);
  auto it = tasks_.find(id);
  if (it != tasks_.end()) change(it->second);
}

int64_t RefService::addTaskEvent(int64_t taskID, const std::string& kind, const std::string& line) {
  std::lock_guard lock(mu_);
  auto it = tasks_.find(taskID);
  if (it == tasks_.end()) return 0;
  int64_t id = nextTaskEventID_++;
  it->second.events.push_back(TaskEvent{id, kind, line});
  return id;
}

void RefService::setPlanner(std::shared_ptr<Planner> planner) {
  std::lock_guard lock(mu_);
  planner_ = planner ? std::move(planner) : std::make_shared<TaskPlanner>();
}

// ---- Scripting --------------------------------------------------------------------

void RefService::failNext(Fault fault) {
  if (fault.times == 0) return;
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(fault));
}

void RefService::clearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

std::vector<Request> RefService::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<Request> RefService::requests(const std::string& pathPrefix) const {
  std::lock_guard lock(mu_);
  std::vector<Request> out;
  for (const auto& r : requests_) {
    if (r.path.starts_with(pathPrefix)) out.push_back(r);
  }
  return out;
}

void RefService::clearRequests() {
  std::lock_guard lock(mu_);
  requests_.clear();
}

}  // namespace hv::ref
