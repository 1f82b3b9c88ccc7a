#include "dispatch/single_flight.hpp"

#include <mutex>
#include <vector>

#include "runtime/runtime.hpp"

namespace trovik::dispatch {
namespace {

using Waiters = std::vector<std::shared_ptr<platform::Responder>>;

struct Flight {
  std::mutex lock;
  bool running = false;
  Waiters waiters;  // under lock
};

void run_read(const std::shared_ptr<Flight>& flight, const std::function<nlohmann::ordered_json()>& read) {
  std::optional<nlohmann::ordered_json> value;
  std::string error;
  try {
    value = read();
  } catch (const std::exception& e) {
    error = e.what();
  }
  Waiters answered;
  {
    std::lock_guard guard(flight->lock);
    answered.swap(flight->waiters);
    flight->running = false;
  }
  for (const auto& responder : answered) {
    if (value)
      responder->resolve(*value);
    else
      responder->reject(error);
  }
}

}  // namespace

CommandRow detail::single_flight_row(std::string name, std::function<nlohmann::ordered_json()> read) {
  auto flight = std::make_shared<Flight>();
  auto join = [flight, read = std::move(read)](Invocation&, std::shared_ptr<platform::Responder> responder) {
    {
      std::lock_guard guard(flight->lock);
      flight->waiters.push_back(std::move(responder));
      if (std::exchange(flight->running, true)) return;
    }
    runtime::spawn_blocking([flight, read] { run_read(flight, read); });
  };
  return deferred_row(std::move(name), {}, std::move(join));
}

}  // namespace trovik::dispatch
