#pragma once
// The agent's background jobs: long-running processes kept in one table,
// their output in memory, their input open, all stopped at exit.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "agent/jobs/job_output.hpp"
#include "agent/process/boundary.hpp"
#include "agent/process/shell_process.hpp"
#include "dispatch/record.hpp"

namespace trovik::agent {

constexpr std::size_t kMaxRunningJobs = 8;

// The write end of a job's input; closed when the last holder lets go, so a
// writer never writes to a descriptor that was closed under it.
struct JobInput {
  int fd = -1;
  explicit JobInput(int f) : fd(f) {}
  ~JobInput();
  JobInput(const JobInput&) = delete;
  JobInput& operator=(const JobInput&) = delete;
};

// A job's output as its pipes deliver it, read on the io_context; shared
// with the reads in flight, which may outlive the job.
struct JobStream {
  std::mutex lock;
  // Output arrived, a pipe ended or the process exited.
  std::condition_variable changed;
  JobOutput output;
  bool exited = false;
};

struct Job {
  std::string id, name, command, cwd, source;
  std::chrono::steady_clock::time_point started_at;
  pid_t pid = -1;

  // The process and its exit record; held only to query, reap or kill.
  std::mutex child_lock;
  Child child;
  bool exit_known = false;
  int exit_code = 0;
  std::optional<std::chrono::steady_clock::time_point> ended_at;

  std::mutex input_lock;  // held only to take or drop the pointer
  std::shared_ptr<JobInput> input;
  std::mutex write_lock;  // one writer at a time; never needed by a stop

  std::mutex cursor_lock;
  std::uint64_t read_cursor = 0;

  std::shared_ptr<JobStream> stream = std::make_shared<JobStream>();

  // The places it runs with; nothing: outside the boundary.
  std::optional<boundary::Places> places;
  // The paths its output has been said to be stopped at, each said once.
  std::mutex stops_lock;
  std::set<std::string> stops_told;
};

using JobPtr = std::shared_ptr<Job>;

struct JobSpec {
  std::string command, cwd, name, source;
  // The places the job may reach; nothing: it runs outside the boundary.
  std::optional<boundary::Places> places{};
};

// Starts the process and the reads of its output, and records it in the table.
std::variant<JobPtr, std::string> start_job(const JobSpec& spec);

// "No job named ..." or the job_id-required text for a bad id.
std::variant<JobPtr, std::string> find_job(const nlohmann::json& id);
std::variant<JobPtr, std::string> find_job_by_id(const std::string& id);

struct JobStatus {
  bool running = false;
  std::optional<int> exit_code;
};
JobStatus refresh_job_status(Job& job);
void stop_job(Job& job);

void prune_finished_jobs();
std::size_t count_running_jobs();
// Oldest first.
std::vector<JobPtr> list_jobs();

// A job as the page and the model's job list see it.
struct JobInfo {
  std::string job_id, name, command, cwd;
  pid_t pid = -1;
  bool running = false;
  std::optional<int> exit_code;
  std::int64_t seconds = 0;
  std::string source;
  std::uint64_t unread_bytes = 0;
};
const dispatch::Fields<JobInfo>& record_fields(const JobInfo*);
// Refreshes the job's status first.
JobInfo job_info(Job& job);
// As a map, its keys in sorted order, as both have always had them.
nlohmann::json job_info_json(Job& job);

std::uint64_t job_output_end(Job& job);
// Everything retained from `cursor` on, cleaned.
JobRead take_job_text(Job& job, std::uint64_t cursor);
std::uint64_t job_read_cursor(Job& job);
// The cleaned output the model has not been shown; the cursor moves past it.
std::string take_unread_output(Job& job);

// Waits up to `wait_ms` (at most 60 s) for output to settle or for `until`.
JobRead read_job_output(Job& job, std::uint64_t cursor, std::uint64_t wait_ms, const std::optional<std::string>& until,
                        const std::function<bool()>& give_up);
// The model's view of a read; moves the read cursor to its end.
nlohmann::json job_output_view(Job& job, const JobRead& read);

// Writes all of `text` to the job's input within `deadline`, or gives the
// tool's error text (input closed, timed out, the system's reason).
std::optional<std::string> write_job_input(Job& job, const std::string& text, std::chrono::milliseconds deadline);

// Ends every job with its process group (the exit step).
void stop_all_jobs();

// agent_jobs_list, agent_job_output, agent_job_stop, and the exit step.
void register_job_commands();

}  // namespace trovik::agent
