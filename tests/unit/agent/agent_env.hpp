#pragma once
// Private folders with the process-wide stores forgotten, and a fake backend
// answering the agent's steps with a signed-in client.
#include <memory>

#include "agent/guard/guard_config.hpp"
#include "agent/memory.hpp"
#include "backend/backend_client.hpp"
#include "fake_backend.hpp"
#include "temp_env.hpp"

namespace trovik::testing {

class StoresEnv : public TempEnv {
 protected:
  void SetUp() override {
    TempEnv::SetUp();
    agent::reset_guard_cache();
    agent::reset_memory_store();
  }
  void TearDown() override {
    agent::reset_guard_cache();
    agent::reset_memory_store();
    TempEnv::TearDown();
  }
};

class BackendEnv : public StoresEnv {
 protected:
  void SetUp() override {
    StoresEnv::SetUp();
    fake_ = std::make_unique<fakes::FakeBackend>();
    backend_ = backend::open_backend_client(fake_->base_url(), {});
    backend_.session_token.set(std::string("tok"));
  }
  void TearDown() override {
    fake_.reset();
    StoresEnv::TearDown();
  }
  // A scripted model reply; times 0 answers every step.
  void model(const nlohmann::json& reply, int times = 1, unsigned status = 200) {
    fake_->script_json(
        {{"method", "POST"}, {"path", "/api/agent/step"}, {"status", status}, {"body", reply}, {"times", times}});
  }
  std::vector<nlohmann::json> step_bodies() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : fake_->requests_to("POST", "/api/agent/step")) out.push_back(nlohmann::json::parse(r.body));
    return out;
  }

  std::unique_ptr<fakes::FakeBackend> fake_;
  backend::BackendClient backend_;
};

}  // namespace trovik::testing
