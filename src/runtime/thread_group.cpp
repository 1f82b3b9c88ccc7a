#include "runtime/thread_group.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "runtime/runtime.hpp"

namespace trovik::runtime {

ThreadGroup::ThreadGroup() : stop_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ThreadGroup::~ThreadGroup() {
  stop_and_join();
  if (stop_fd_ >= 0) ::close(stop_fd_);
}

bool ThreadGroup::start(std::function<void()> body) {
  std::lock_guard guard(lock_);
  if (stopping_.load()) return false;
  std::erase_if(members_, [](Member& m) {
    if (!m.done->load()) return false;
    m.thread.join();
    return true;
  });
  auto done = std::make_shared<std::atomic<bool>>(false);
  members_.push_back({std::thread([body = std::move(body), done] {
                        body();
                        done->store(true);
                        wake_gui();
                      }),
                      done});
  return true;
}

void ThreadGroup::stop_and_join() {
  std::vector<Member> members;
  {
    std::lock_guard guard(lock_);
    stopping_.store(true);
    members.swap(members_);
  }
  const std::uint64_t one = 1;
  if (stop_fd_ >= 0) {
    // An eventfd write fails only on a full counter, which one write cannot fill.
    [[maybe_unused]] auto written = ::write(stop_fd_, &one, sizeof one);
  }
  for (auto& m : members) {
    // The last owner of the group can be one of its threads (a session's
    // exit watcher holds the state): that one cannot wait for itself.
    if (m.thread.get_id() == std::this_thread::get_id()) {
      m.thread.detach();
      continue;
    }
    // Quitting, the loop has ended, and a thread may be waiting for the GUI
    // thread to run something for it. (Serving the loop from inside one of
    // its handlers would run other handlers re-entrantly.)
    if (is_gui_thread() && quitting().cancelled())
      serve_gui_until([&] { return m.done->load(); }, std::chrono::steady_clock::time_point::max());
    m.thread.join();
  }
}

}  // namespace trovik::runtime
