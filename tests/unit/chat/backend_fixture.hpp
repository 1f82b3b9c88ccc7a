#pragma once
// A signed-in client of a fresh fake backend, in its own <config> folder.
#include <functional>
#include <memory>
#include <string>

#include "backend/backend_client.hpp"
#include "dispatch/app_state.hpp"
#include "dispatch/command.hpp"
#include "fake_backend.hpp"
#include "temp_config.hpp"

namespace trovik::testing {

class BackendFixture : public TempConfig {
 protected:
  void SetUp() override {
    TempConfig::SetUp();
    fake_ = std::make_unique<fakes::FakeBackend>();
    state_ = std::make_unique<AppState>();
    state_->backend = std::make_shared<backend::BackendClient>(backend::open_backend_client(fake_->base_url(), options()));
    state_->backend->session_token.set("tok-1");
  }
  void TearDown() override {
    fake_.reset();
    TempConfig::TearDown();
  }
  virtual net::ClientOptions options() const { return {}; }

  void reply(const std::string& method, const std::string& path, unsigned status, const nlohmann::json& body) {
    fake_->script(fakes::json_reply(method, path, status, body));
  }
  void reply_text(const std::string& method, const std::string& path, unsigned status, const std::string& text) {
    fake_->script(
        fakes::reply_from_json({{"method", method}, {"path", path}, {"status", status}, {"text", text}}));
  }

  // What the page would receive: the answer, or "error: " and the sentence.
  static std::string outcome(const std::function<std::string()>& f) {
    try {
      return f();
    } catch (const CommandError& e) {
      return std::string("error: ") + e.what();
    }
  }

  std::unique_ptr<fakes::FakeBackend> fake_;
  std::unique_ptr<AppState> state_;
};

}  // namespace trovik::testing
