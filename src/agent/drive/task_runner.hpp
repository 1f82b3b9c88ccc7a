#pragma once
// Starts one agent run: registration, prompt, history, loop, clean-up.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "agent/drive/drive_types.hpp"
#include "dispatch/record.hpp"

namespace trovik {
struct AppState;
}

namespace trovik::agent {

struct AgentRunRequest {
  std::string task;
  std::string source = "main";
  bool autonomous = true;
  std::optional<std::string> image_data_url;
  std::int64_t target_window = 0;
  std::int32_t x = 0, y = 0;
  std::optional<std::string> conversation_id;
  // A cancel that came before the run began stops it: the source is this
  // run's own, and its owner may give the run up just as it starts.
  bool early_cancel_counts = false;
};

struct RunResult {
  bool error = false;
  std::string text;
  RunEnd end = RunEnd::Done;
  std::vector<EarlierAnswer> earlier_answers = {};
};

// What agent_run answers: the run's final text and the conversation it was
// logged to, how the run ended, and its earlier answers, oldest first.
struct AgentReply {
  std::string text;
  std::optional<std::string> conversation_id;
  RunEnd end = RunEnd::Done;
  std::vector<EarlierAnswer> earlier_answers;
};
const dispatch::Fields<EarlierAnswer>& record_fields(const EarlierAnswer*);
const dispatch::Fields<AgentReply>& record_fields(const AgentReply*);

RunResult run_agent_task(platform::App* app, const backend::BackendClient& backend, const AgentRunRequest& req,
                         Sleeper sleep = real_sleep);

// The user's addition when `new_task` takes up `stored_task` (empty text for
// none), nothing when it is a new task.
std::optional<std::string> resume_addition(const std::string& new_task, const std::string& stored_task);

// "/goal ..." at the start or on a later line turns the task into goal mode.
std::string apply_goal_mode(const std::string& task);
// The "agent_task_end" status of a finished run.
std::string task_end_status(bool error, bool cancelled, const std::string& final_text);

void register_agent_run_command();

}  // namespace trovik::agent
