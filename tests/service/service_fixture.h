/*
 * Shared setup for tests that talk to the reference service: each test gets a sandboxed
 * application directory, no proxy variables, a recording sleep and a started service, and
 * linkedApi builds a client for a newly added device. Members are built in declaration order, so
 * the environment is changed before the service starts and restored only after it is destroyed.
 */
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "ref_service.h"
#include "service/api.h"
#include "support/temp_dir.h"

namespace hv::test {

// No proxy from the environment of whoever runs the tests.
struct NoProxyEnv {
  ScopedEnv a{"HTTPS_PROXY", std::nullopt}, b{"https_proxy", std::nullopt};
  ScopedEnv c{"HTTP_PROXY", std::nullopt}, d{"http_proxy", std::nullopt};
  ScopedEnv e{"NO_PROXY", std::nullopt}, f{"no_proxy", std::nullopt};
  ScopedEnv g{"ALL_PROXY", std::nullopt}, h{"all_proxy", std::nullopt};
};

// Records the waits asked for instead of waiting.
struct FakeSleep {
  // The mutex and list sit behind shared pointers so the function from fn() keeps working once
  // copied into a Transport, even while taken() reads from another thread.
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::shared_ptr<std::vector<std::chrono::milliseconds>> waits =
      std::make_shared<std::vector<std::chrono::milliseconds>>();
  std::function<void(std::chrono::milliseconds)> fn() const {
    return [mu = mu, waits = waits](std::chrono::milliseconds d) {
      std::lock_guard lock(*mu);
      waits->push_back(d);
    };
  }
  std::vector<std::chrono::milliseconds> taken() const {
    std::lock_guard lock(*mu);
    return *waits;
  }
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(svc.start()); }

  Transport transport() const {
    Transport t;
    t.sleep = sleeper.fn();
    return t;
  }
  // A client of the reference service for a linked computer.
  API linkedApi(const Transport& t) { return NewAPI(svc.url(), svc.addDevice("test-pc"), "", t); }
  API linkedApi() { return linkedApi(transport()); }

  AppDirSandbox sandbox;
  NoProxyEnv noProxy;
  FakeSleep sleeper;
  ref::RefService svc;
};

}  // namespace hv::test
