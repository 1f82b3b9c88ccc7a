/*
 * Runs shell commands as background jobs, collects their output and answers reads, writes and
 * stops on them. start_job launches the process, hands its pipes to readers on the io_context and
 * records the job in a shared table. The readers append to the job's JobStream and signal its
 * condition variable, on which read_job_output sleeps. The end of a process is recorded under
 * child_lock, either when a status check finds it or when stop_job kills it. The table lock is
 * released before a job's own locks are taken, so a slow job does not hold up lookups of others.
 */
#include "agent/jobs/jobs.hpp"

#include <fcntl.h>
#include <sys/syscall.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <cerrno>
#include <cstring>
#include <map>

#include "agent/exec/shell_runner.hpp"
#include "agent/guard/job_lines.hpp"
#include "runtime/runtime.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/uuid.hpp"

namespace trovik::agent {
namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace asio = boost::asio;

// Output counts as settled once nothing new has come for this long; a read without `until` then
// returns early.
constexpr auto kSettle = std::chrono::milliseconds(400);
// The longest sleep between two looks at `give_up`, which has no way to signal the condition
// variable itself.
constexpr auto kGiveUpCheck = std::chrono::milliseconds(100);

// The lock covers the map only. What lies inside a job has that job's own locks.
struct JobTable {
  std::mutex lock;
  std::map<std::string, JobPtr> jobs;
};

JobTable& job_table() {
  static JobTable* table = new JobTable();  // never destroyed: output threads may outlive main
  return *table;
}

// Reads one output pipe into the job's stream until its end, on the
// io_context: no thread waits on a job that prints nothing.
class PipeReader : public std::enable_shared_from_this<PipeReader> {
 public:
  PipeReader(int fd, std::shared_ptr<JobStream> stream) : pipe_(runtime::io(), fd), stream_(std::move(stream)) {}

  // Reads one chunk and then starts the next read from its own handler. The handler holds a shared
  // pointer to the reader, which is what keeps the reader and its buffer alive while a read is
  // pending; after an error nothing holds it and the pipe closes.
  void read() {
    pipe_.async_read_some(asio::buffer(buf_), [self = shared_from_this()](const boost::system::error_code& ec,
                                                                          std::size_t n) {
      {
        std::lock_guard<std::mutex> g(self->stream_->lock);
        if (n > 0) self->stream_->output.append(std::string_view(self->buf_.data(), n));
        // End of file arrives as an error too. The count starts at 2, for stdout and stderr, and
        // reaches 0 when both have ended, which is what drain_output waits for.
        if (ec) --self->stream_->output.open_streams;
      }
      self->stream_->changed.notify_all();
      if (!ec) self->read();
    });
  }

 private:
  asio::posix::stream_descriptor pipe_;
  std::shared_ptr<JobStream> stream_;
  std::array<char, 8192> buf_{};
};

// Wakes the waiting reads when the process ends. Without a pidfd the reads
// still see the end at their next look.
void watch_exit(pid_t pid, std::shared_ptr<JobStream> stream) {
  int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The handler captures this pointer, so the descriptor stays open until the wait has fired. A
  // pidfd becomes readable when its process ends.
  auto exit_fd = std::make_shared<asio::posix::stream_descriptor>(runtime::io(), fd);
  exit_fd->async_wait(asio::posix::stream_descriptor::wait_read,
                      [exit_fd, stream](const boost::system::error_code&) {
                        {
                          std::lock_guard<std::mutex> g(stream->lock);
                          stream->exited = true;
                        }
                        stream->changed.notify_all();
                      });
}

// A process's last words can still be in its pipes when its exit is seen;
// they are part of the final read. Bounded: a child left behind may hold
// the pipes open for good.
void drain_output(Job& job) {
  std::unique_lock<std::mutex> g(job.stream->lock);
  // Returns at once when both pipes have ended, otherwise after 500 ms at the latest with whatever
  // has arrived by then.
  job.stream->changed.wait_for(g, std::chrono::milliseconds(500), [&] { return job.stream->output.open_streams == 0; });
}

// Called with child_lock held.
void record_exit(Job& job, int code) {
  // The single place where an end is written down, for a natural exit and for a kill alike. The
  // pid is cleared because the system may give a reaped number to another process, which a later
  // kill would then hit.
  job.exit_known = true;
  job.exit_code = code;
  job.ended_at = Clock::now();
  job.child.pid = -1;
  std::lock_guard<std::mutex> g(job.input_lock);
  // Drops only the job's own reference. A write in progress holds another, so the descriptor
  // closes when that write is done.
  job.input.reset();
}

// Called with child_lock held; true when the process has ended (now recorded).
bool poll_exit(Job& job) {
  if (job.exit_known) return true;
  if (job.child.pid <= 0) return false;
  auto status = reap_if_ended(job.child);
  if (!status) return false;
  // A process ended by a signal has no exit status of its own and is recorded as -1, the same code
  // stop_job uses.
  record_exit(job, WIFEXITED(*status) ? WEXITSTATUS(*status) : -1);
  return true;
}

// Copies the pointers so that callers can take child_lock, or wait for a process, without holding
// the table lock. The copies also keep a job alive if it is pruned meanwhile.
std::vector<JobPtr> table_snapshot() {
  auto& t = job_table();
  std::lock_guard<std::mutex> g(t.lock);
  std::vector<JobPtr> out;
  for (auto& [id, job] : t.jobs) out.push_back(job);
  return out;
}

}  // namespace

JobInput::~JobInput() {
  if (fd >= 0) ::close(fd);
}

// A failed start returns its error text before a Job is made, so it leaves nothing in the table.
// The job's fields are filled in before it is inserted, since other threads can find it from then
// on.
std::variant<JobPtr, std::string> start_job(const JobSpec& spec) {
  ShellCommand cmd = agent_shell_command(spec.command);
  cmd.cwd = spec.cwd;
  if (spec.places) cmd = boundary::bounded(std::move(cmd), *spec.places, boundary::current_level());
  auto started = start_child(cmd, true);
  if (auto* e = std::get_if<std::string>(&started)) return "failed to start: " + *e;
  Child child = std::get<Child>(started);
  auto job = std::make_shared<Job>();
  job->name = spec.name;
  job->command = spec.command;
  job->cwd = spec.cwd;
  job->source = spec.source;
  job->places = spec.places;
  job->started_at = Clock::now();
  job->pid = child.pid;
  // Our end only: a job that stops reading can then not block a writer forever.
  ::fcntl(child.stdin_fd, F_SETFL, ::fcntl(child.stdin_fd, F_GETFL) | O_NONBLOCK);
  job->input = std::make_shared<JobInput>(child.stdin_fd);
  // The readers share the stream, not the job, so pending reads do not keep a pruned job alive.
  for (int fd : {child.stdout_fd, child.stderr_fd}) std::make_shared<PipeReader>(fd, job->stream)->read();
  watch_exit(child.pid, job->stream);
  // The input and the readers own the descriptors now. The Child keeps the pid alone, for reaping
  // and killing.
  job->child = Child{child.pid, -1, -1, -1};

  auto& t = job_table();
  // Held from the check of the id to the insertion, so two starts at the same time cannot settle
  // on the same id.
  std::lock_guard<std::mutex> g(t.lock);
  // Five hex digits clash now and then; a clash is drawn again.
  do {
    job->id = "j" + util::random_uuid_v4_hex().substr(0, 5);
  } while (t.jobs.count(job->id));
  t.jobs[job->id] = job;
  return job;
}

std::variant<JobPtr, std::string> find_job_by_id(const std::string& id) {
  auto& t = job_table();
  std::lock_guard<std::mutex> g(t.lock);
  auto it = t.jobs.find(id);
  if (it == t.jobs.end()) return "No job named " + id + ". job_list shows the jobs that exist.";
  return it->second;
}

std::variant<JobPtr, std::string> find_job(const json& id) {
  // An id that is not a string is treated like a missing one and gets the same "job_id is
  // required" text.
  std::string trimmed = id.is_string() ? std::string(util::trim_unicode(id.get<std::string>())) : "";
  if (trimmed.empty()) return std::string("job_id is required (job_start returned it; job_list shows all).");
  return find_job_by_id(trimmed);
}

// The first call after the process has ended reaps it and records the code; later calls answer
// from that record. A running job has no exit code.
JobStatus refresh_job_status(Job& job) {
  std::lock_guard<std::mutex> g(job.child_lock);
  if (poll_exit(job)) return {false, job.exit_code};
  return {true, std::nullopt};
}

// Polls first, so a job that has already ended keeps its real exit code and is not killed.
// child_lock is held from that check through the kill, so no other thread can reap the pid in
// between.
void stop_job(Job& job) {
  std::lock_guard<std::mutex> g(job.child_lock);
  if (poll_exit(job)) return;
  kill_process_tree(job.child);
  record_exit(job, -1);
}

// Works in two passes so that a child_lock and the table lock are never held together: first it
// collects the jobs that ended at least 1800 seconds ago, then it erases them. The time counts
// from when the end was recorded, so a job whose exit has not been noticed yet stays in the table.
void prune_finished_jobs() {
  auto now = Clock::now();
  std::vector<JobPtr> old;
  for (auto& job : table_snapshot()) {
    std::lock_guard<std::mutex> g(job->child_lock);
    if (job->ended_at && now - *job->ended_at >= std::chrono::seconds(1800)) old.push_back(job);
  }
  auto& t = job_table();
  std::lock_guard<std::mutex> g(t.lock);
  for (auto& job : old) {
    auto it = t.jobs.find(job->id);
    // The table was unlocked between the passes. Another prune may have removed the job, and its
    // id may since have gone to a new one, so the pointer is compared as well.
    if (it != t.jobs.end() && it->second == job) {
      t.jobs.erase(it);
      forget_job_input(job->id);
    }
  }
}

std::size_t count_running_jobs() {
  std::size_t n = 0;
  for (auto& job : table_snapshot()) n += refresh_job_status(*job).running ? 1 : 0;
  return n;
}

std::vector<JobPtr> list_jobs() {
  auto jobs = table_snapshot();
  // The snapshot comes in order of id, which is random, hence the sort by start time.
  std::stable_sort(jobs.begin(), jobs.end(), [](const JobPtr& a, const JobPtr& b) { return a->started_at < b->started_at; });
  return jobs;
}

std::uint64_t job_output_end(Job& job) {
  std::lock_guard<std::mutex> g(job.stream->lock);
  return job.stream->output.end();
}

JobRead take_job_text(Job& job, std::uint64_t cursor) {
  JobRead r;
  {
    // Held only while the bytes are copied out. The slower stripping of escapes follows without
    // it, so the readers can go on appending.
    std::lock_guard<std::mutex> g(job.stream->lock);
    std::tie(r.text, r.end) = bytes_to_text(job.stream->output, cursor);
  }
  r.text = strip_ansi(r.text);
  return r;
}

std::uint64_t job_read_cursor(Job& job) {
  std::lock_guard<std::mutex> g(job.cursor_lock);
  return job.read_cursor;
}

std::string take_unread_output(Job& job) {
  // Held across the read and the move of the cursor, so two callers cannot both be given the same
  // output.
  std::lock_guard<std::mutex> g(job.cursor_lock);
  JobRead r = take_job_text(job, job.read_cursor);
  job.read_cursor = r.end;
  return std::move(r.text);
}

const dispatch::Fields<JobInfo>& record_fields(const JobInfo*) {
  using I = JobInfo;
  static const dispatch::Fields<I> fields{"JobInfo",
                                          {{"job_id", &I::job_id, "string"},
                                           {"name", &I::name, "string"},
                                           {"command", &I::command, "string"},
                                           {"cwd", &I::cwd, "string"},
                                           {"pid", &I::pid, "number"},
                                           {"running", &I::running, "boolean"},
                                           {"exit_code", &I::exit_code, "number | null"},
                                           {"seconds", &I::seconds, "number"},
                                           {"source", &I::source, "string"},
                                           {"unread_bytes", &I::unread_bytes, "number"}}};
  return fields;
}

JobInfo job_info(Job& job) {
  auto status = refresh_job_status(job);
  std::uint64_t end = job_output_end(job);
  std::uint64_t cursor = job_read_cursor(job);
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - job.started_at).count();
  // unread_bytes counts raw output: cursor 1000 and end 1500 give 500, escape sequences included,
  // as are bytes already dropped from the buffer. The text a read returns can therefore be
  // shorter.
  return {job.id, job.name, util::truncate_chars(job.command, 120), job.cwd, job.pid, status.running,
          status.exit_code, seconds, job.source, end > cursor ? end - cursor : 0};
}

json job_info_json(Job& job) { return json(dispatch::record_json(job_info(job))); }

// Loops over look, decide and sleep until `until` is found, the output has settled, the job has
// ended, the time is up or `give_up` says so. With `until` set, settling does not end the read.
// The job's read cursor is left alone; job_output_view moves it once the result is turned into a
// view.
JobRead read_job_output(Job& job, std::uint64_t cursor, std::uint64_t wait_ms, const std::optional<std::string>& until,
                        const std::function<bool()>& give_up) {
  auto wait = std::chrono::milliseconds(std::min<std::uint64_t>(wait_ms, 60000));
  auto start = Clock::now();
  auto last_change = start;
  // Starting from 0 makes output that was there before the call look new on the first pass. It too
  // is returned only after 400 ms of quiet, unless the job has ended or the wait runs out first.
  std::uint64_t last_end = 0;
  JobRead r;
  bool cleaned = false;
  for (;;) {
    // Asked before the output is fetched: when it says the job has ended, the text taken below
    // already includes what drain_output waited for.
    auto status = refresh_job_status(job);
    if (!status.running) drain_output(job);
    // The unread output is cleaned again only when more of it came.
    if (!cleaned || job_output_end(job) != r.end) {
      r = take_job_text(job, cursor);
      cleaned = true;
    }
    r.running = status.running;
    r.exit_code = status.exit_code;
    auto now = Clock::now();
    if (r.end != last_end) last_change = now;
    last_end = r.end;
    bool has_text = !util::trim_unicode(r.text).empty();
    if (until) {
      // Searches the whole text since `cursor`, so a match split over two chunks is still found.
      // An empty `until` never matches, and such a read lasts until the job ends, the time is up
      // or `give_up` stops it.
      if (!until->empty() && r.text.find(*until) != std::string::npos) {
        r.matched = true;
        return r;
      }
    } else if (has_text && now - last_change >= kSettle) {
      return r;
    }
    if (!r.running || now - start >= wait || (give_up && give_up())) return r;
    // Asleep until more output, the process's end, the moment the output
    // has settled, the deadline, or the next look at `give_up`.
    auto wake = std::min(start + wait, now + kGiveUpCheck);
    if (!until && has_text) wake = std::min(wake, last_change + kSettle);
    std::unique_lock<std::mutex> g(job.stream->lock);
    // The end is compared with that of the text just examined. Output that arrived after that look
    // makes the condition true at once, so its signal is not missed.
    job.stream->changed.wait_until(g, wake, [&] { return job.stream->output.end() != r.end || job.stream->exited; });
  }
}

json job_output_view(Job& job, const JobRead& read) {
  json v = job_view_json(job.id, read);
  std::lock_guard<std::mutex> g(job.cursor_lock);
  // Set to the end of this read, not the current end of the output, so what was printed in the
  // meantime is still unread.
  job.read_cursor = read.end;
  return v;
}

// The descriptor does not block: a full pipe makes write fail with EAGAIN, and poll then waits for
// room for the time that is left. After an error or a timeout the first `done` bytes have already
// gone to the job, so repeating the whole text would send them twice.
std::optional<std::string> write_job_input(Job& job, const std::string& text, std::chrono::milliseconds deadline) {
  std::lock_guard<std::mutex> one_writer(job.write_lock);
  std::shared_ptr<JobInput> input;
  {
    std::lock_guard<std::mutex> g(job.input_lock);
    // This copy keeps the descriptor open during the write even if the job ends. input_lock is
    // released right away because record_exit needs it.
    input = job.input;
  }
  if (!input) return std::string("This job's input is closed.");
  auto until = Clock::now() + deadline;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(input->fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return "could not write to the job: " + std::string(std::strerror(errno));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return std::string("could not write to the job: timed out");
    pollfd p{input->fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  return std::nullopt;
}

void stop_all_jobs() {
  for (auto& job : table_snapshot()) stop_job(*job);
}

}  // namespace trovik::agent
