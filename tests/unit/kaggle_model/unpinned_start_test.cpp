// A build made without the download pins (the default) refuses a start of
// the user's model at once: no request reaches the notebook service, whose
// fake runs beside the test, and no start task is under way.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "kaggle_model/run_state.hpp"
#include "kaggle_model/start_flow.hpp"
#include "temp_env.hpp"
#include "util/spawn.hpp"

namespace trovik::kaggle_model {
namespace {

using namespace std::chrono_literals;

// The fake's request log, or nothing while it does not answer yet.
std::optional<nlohmann::json> fake_requests() {
  util::SpawnRequest get;
  get.program = "python3";
  get.args = {"-c", "import urllib.request; print(urllib.request.urlopen('" NOTEBOOK_FAKE_URL
                    "/__fake/requests', timeout=2).read().decode())"};
  auto run = util::run_child(get, 5s);
  if (!run || !WIFEXITED(run->wait_status) || WEXITSTATUS(run->wait_status) != 0) return std::nullopt;
  return nlohmann::json::parse(run->out);
}

class UnpinnedStart : public testing::TempEnv {
 protected:
  void SetUp() override {
    TempEnv::SetUp();
    util::SpawnRequest fake;
    fake.program = "python3";
    fake.args = {NOTEBOOK_FAKE_PY, "--port", NOTEBOOK_FAKE_PORT};
    fake.stdout_fd = fake.stderr_fd = util::kSpawnNull;
    auto started = util::spawn_process(fake);
    ASSERT_TRUE(started) << started.error().message;
    fake_ = started->pid;
    auto give_up = std::chrono::steady_clock::now() + 20s;
    while (!fake_requests() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fake_requests()) << "the notebook fake did not come up";
  }
  void TearDown() override {
    if (fake_ > 0) {
      ::kill(fake_, SIGTERM);
      ::waitpid(fake_, nullptr, 0);
    }
    TempEnv::TearDown();
  }
  pid_t fake_ = -1;
};

TEST_F(UnpinnedStart, IsRefusedBeforeAnythingIsPushed) {
  KaggleModelConfig config;
  config.kaggle_username = "ada";
  config.kaggle_token = "token-of-ada";
  config.access_key = std::string(64, 'a');
  ASSERT_TRUE(save_kaggle_model_config(config));

  auto started = start_model_server(nullptr);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message,
            "This build cannot start your model: it was made without the checksum of the model server "
            "(OLLAMA_SHA256) and the tunnel client (CLOUDFLARED_SHA256), and the notebook installs nothing it "
            "cannot check. A build made with both checksums set can start it.");
  EXPECT_NE(research_run_snapshot().state, "starting");
  EXPECT_EQ(fake_requests(), nlohmann::json::array()) << "the notebook service was asked nothing";
}

}  // namespace
}  // namespace trovik::kaggle_model
