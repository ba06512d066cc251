// What tests script: faults, the requests as received.
#include "ref_service.h"

#include <httplib.h>

#include <algorithm>
#include <utility>

#include "replies.h"

namespace hv::ref {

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

bool RefService::applyFault(const httplib::Request& req, httplib::Response& res) {
  std::unique_lock lock(mu_);
  auto it = std::find_if(faults_.begin(), faults_.end(), [&](const Fault& f) { return req.path.starts_with(f.path); });
  if (it == faults_.end()) return false;
  // A fault used for the last time gives its body away: replies of many MiB are not copied.
  const bool last = it->times > 0 && --it->times == 0;
  Fault f = last ? std::move(*it) : *it;
  if (last) faults_.erase(it);
  switch (f.kind) {
    case Fault::Kind::Reply:
      lock.unlock();
      res.status = f.status;
      if (f.body.size() <= kReplyPiece) {
        res.set_content(f.body, f.contentType);
      } else {
        sendInPieces(res, std::move(f.body), f.contentType);
      }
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

// A large body goes out a piece at a time rather than in one send. Under Wine a blocking
// send much larger than the socket's buffer may miss the reader's reset and wait out the
// whole write timeout (shutdown() from another thread does not wake it), and stop() waits
// for it; a piece that fits sees the reset. A stop also ends a long reply at the next piece.
void RefService::sendInPieces(httplib::Response& res, std::string body, const std::string& contentType) {
  auto shared = std::make_shared<std::string>(std::move(body));
  res.set_content_provider(shared->size(), contentType,
                           [this, shared](size_t offset, size_t length, httplib::DataSink& sink) {
                             {
                               std::lock_guard l(mu_);
                               if (stopping_) return false;
                             }
                             return sink.write(shared->data() + offset, std::min(length, kReplyPiece));
                           });
}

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
