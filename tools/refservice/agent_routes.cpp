// The agent's requests: the greeting, the long poll for jobs, job events.
#include "ref_service.h"

#include <httplib.h>

#include <algorithm>

#include "replies.h"

namespace hv::ref {

namespace {

Json jobJson(const Job& job) {
  Json j = {{"id", job.id}, {"task_id", job.taskID}, {"kind", job.kind}};
  if (!job.payload.is_null()) j["payload"] = job.payload;
  return j;
}

}  // namespace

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

}  // namespace hv::ref
