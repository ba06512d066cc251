// Tasks: the agent's task requests, the task page a person answers, the base planner.
#include "ref_service.h"

#include <httplib.h>

#include "replies.h"
#include "task_planner.h"

namespace hv::ref {

// Base course of a task: a context job and the planning state, with no plan of its own.
void Planner::taskCreated(RefService& svc, const Task& task) {
  svc.queueJob("context", Json{{"folder", task.folder}, {"prompt", task.prompt}}, task.id);
  svc.updateTask(task.id, [](Task& t) { t.state = "planning"; });
  svc.addTaskEvent(task.id, "status", "Reading the project");
}

// Only marks the task approved; no job is sent.
void Planner::taskApproved(RefService& svc, const Task& task) {
  svc.updateTask(task.id, [](Task& t) { t.state = "approved"; });
}

// Cancels whatever the task's state.
void Planner::taskCancelled(RefService& svc, const Task& task) {
  svc.queueJob("cancel", nullptr, task.id);
  svc.updateTask(task.id, [](Task& t) { t.state = "cancelled"; });
}

void Planner::undoRequested(RefService& svc, const Task& task) { svc.queueJob("undo", nullptr, task.id); }

// Turns each job event into a task event, using the error message when there is one; events with
// task ID 0 are dropped, and only undone changes the state.
void Planner::jobEvent(RefService& svc, const JobEvent& event) {
  if (event.taskID == 0) return;
  std::string line = event.kind;
  if (event.kind == "error" && event.data.is_object()) line = "error: " + text(event.data, "message");
  svc.addTaskEvent(event.taskID, event.kind, line);
  if (event.kind == "undone") svc.updateTask(event.taskID, [](Task& t) { t.state = "undone"; });
}

// ID, URL and stored task are set under mu_ so two requests never share an ID. The planner is
// copied out and called after the lock is released, because calls it makes such as updateTask and
// addTaskEvent take mu_ themselves.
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
  // Sent only after taskCreated returns, so whatever it set is visible when the caller first reads
  // the task.
  sendJson(res, 200, Json{{"id", t.id}, {"url", t.url}});
}

void RefService::taskRequest(const httplib::Request& req, const std::string& rest, httplib::Response& res) {
  // rest is split at its first slash: 12 gives task 12 with no action, 12/approve gives the
  // approve action on it.
  size_t slash = rest.find('/');
  auto id = parseId(rest.substr(0, slash));
  std::string action = slash == std::string::npos ? "" : rest.substr(slash + 1);
  auto t = id ? task(*id) : std::nullopt;
  if (!t) return sendError(res, 404, "no such task");

  if (req.method == "GET" && action.empty()) {
    // after lets a poller ask only for events newer than the last it saw; event IDs come from one
    // counter shared by all tasks, so they rise within a task but skip numbers.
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
  // The planner gets the snapshot taken above, so it judges the state as it was when the request
  // came in.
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
    // 303 sends the browser back to the page with a GET, so reloading it does not repeat the
    // action.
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
  // Buttons follow the state: approve and cancel while a plan or held-back commands wait, undo
  // once the task is done or failed.
  if (t->state == "awaiting_approval") inner += button("approve", "Approve plan") + button("cancel", "Cancel");
  if (t->state == "waiting_you") inner += button("approve", "Allow once and continue") + button("cancel", "Cancel");
  if (t->state == "done" || t->state == "failed") inner += button("undo", "Undo");
  sendPage(res, 200, "Task " + std::to_string(t->id), inner);
}

// Returns a copy, so callers hold a snapshot that later updates do not change.
std::optional<Task> RefService::task(int64_t id) const {
  std::lock_guard lock(mu_);
  auto it = tasks_.find(id);
  if (it == tasks_.end()) return std::nullopt;
  return it->second;
}

// The change runs while mu_ is held, so it must not call back into the service; an unknown ID is
// ignored.
void RefService::updateTask(int64_t id, const std::function<void(Task&)>& change) {
  std::lock_guard lock(mu_);
  auto it = tasks_.find(id);
  if (it != tasks_.end()) change(it->second);
}

// Returns 0 for an unknown task; event IDs are numbered across all tasks.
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
  // A null planner falls back to the task planner.
  planner_ = planner ? std::move(planner) : std::make_shared<TaskPlanner>();
}

}  // namespace hv::ref
