#include "agent/subagents.hpp"

#include <algorithm>
#include <atomic>

#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

namespace {

std::atomic<std::uint64_t> spawn_counter{1};
std::atomic<SubAgentRunner> runner{nullptr};

std::string role_of(const json& obj) {
  auto it = obj.find("role");
  return it != obj.end() && it->is_string() && it->get<std::string>() == "worker" ? "worker" : "researcher";
}

std::string trimmed_text(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return "";
  return std::string(util::trim_unicode(it->get_ref<const std::string&>()));
}

}  // namespace

std::vector<SubAgentSpec> read_sub_agent_specs(const json& args) {
  std::vector<SubAgentSpec> specs;
  if (!args.is_object()) return specs;
  if (auto tasks = args.find("tasks"); tasks != args.end() && tasks->is_array()) {
    std::size_t position = 0;
    for (const auto& item : *tasks) {
      ++position;
      if (!item.is_object()) continue;
      std::string task = trimmed_text(item, "task");
      if (task.empty()) continue;
      std::string name = util::truncate_chars(trimmed_text(item, "name"), 40);
      if (name.empty()) name = "agent " + std::to_string(position);
      specs.push_back({name, role_of(item), task});
    }
  }
  if (specs.empty()) {
    std::string task = trimmed_text(args, "task");
    if (!task.empty()) specs.push_back({"agent 1", role_of(args), task});
  }
  return specs;
}

const std::set<std::string>& sub_agent_tools(const std::string& role) {
  static const std::set<std::string> researcher = {
      "read_file",  "list_directory", "find_files",      "search_in_files", "web_search",
      "web_fetch",  "watch_video",    "run_command",     "update_plan",     "use_skill",
      "web_search_many", "web_fetch_many", "inspect_workspace", "recall"};
  static const std::set<std::string> worker = [] {
    auto set = researcher;
    set.insert({"write_file", "edit_file", "delete_file", "download_file", "create_document", "job_start", "job_read",
                "job_write", "job_stop", "job_list"});
    return set;
  }();
  return role == "worker" ? worker : researcher;
}

std::string sub_agent_run_id(const std::string& caller, std::uint64_t spawn, std::size_t k, const std::string& role) {
  std::string flat = caller;
  std::replace(flat.begin(), flat.end(), ':', '-');
  return "sub:" + flat + ":" + std::to_string(spawn) + "." + std::to_string(k) + ":" + role;
}

std::uint64_t next_spawn_number() { return spawn_counter.fetch_add(1); }

std::string sub_agent_brief(const SubAgentSpec& spec) {
  std::string sentence = spec.role == "worker"
                             ? "You may read, search, edit and create files and run commands, but only for YOUR piece "
                               "of the work."
                             : "You are read-only: read, search, fetch and run read-only commands. You cannot change "
                               "anything.";
  return "[SUB-AGENT \"" + spec.name + "\" - role: " + spec.role +
         "]\nYou were started by a main agent to do ONE focused piece of a larger job, in parallel with other "
         "sub-agents. " +
         sentence +
         "\nRules: you cannot ask the user anything and cannot control the screen; use absolute paths exactly as given "
         "in the task; do not repeat work the task says is already done. Finish with a SHORT report for the main "
         "agent: the answer or result first, then the evidence (file paths with line numbers, URLs, command output "
         "you relied on) and anything you could not determine. No preamble, no offers of further help.\n\n[TASK]\n" +
         spec.task;
}

void set_sub_agent_runner(SubAgentRunner r) { runner.store(r); }
SubAgentRunner sub_agent_runner() { return runner.load(); }

}  // namespace trovik::agent
