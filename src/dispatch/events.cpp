#include "dispatch/events.hpp"

#include <map>
#include <mutex>
#include <stdexcept>

namespace trovik::dispatch {
namespace {

struct Events {
  std::mutex lock;
  std::map<std::string, std::string> payloads;
};

Events& events() {
  static Events e;
  return e;
}

}  // namespace

void register_events(std::vector<EventRow> rows) {
  auto& e = events();
  std::lock_guard lock(e.lock);
  for (auto& row : rows)
    if (!e.payloads.emplace(row.name, std::move(row.payload)).second)
      throw std::logic_error("event declared twice: " + row.name);
}

std::vector<EventRow> declared_events() {
  auto& e = events();
  std::lock_guard lock(e.lock);
  std::vector<EventRow> rows;
  for (const auto& [name, payload] : e.payloads) rows.push_back({name, payload});
  return rows;
}

}  // namespace trovik::dispatch
