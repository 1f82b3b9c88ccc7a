#include "dispatch/events.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

namespace trovik::dispatch {
namespace {

struct Events {
  std::mutex lock;
  // In the order their declarations ran.
  std::vector<std::pair<std::string, detail::EventType>> descriptors;
};

// Built on first use: descriptors declare themselves while the program's
// statics are being made, in no order the language fixes.
Events& events() {
  static Events* e = new Events();  // lives as long as every descriptor
  return *e;
}

}  // namespace

void detail::declare_event(std::string_view name, EventType type) {
  auto& e = events();
  std::lock_guard lock(e.lock);
  e.descriptors.emplace_back(std::string(name), type);
}

std::vector<EventRow> declared_events() {
  auto& e = events();
  std::lock_guard lock(e.lock);
  std::map<std::string, std::string> all;
  for (const auto& [name, type] : e.descriptors)
    if (!all.emplace(name, type.payload()).second) throw std::logic_error("event declared twice: " + name);
  std::vector<EventRow> rows;
  for (auto& [name, payload] : all) rows.push_back({name, std::move(payload)});
  return rows;
}

std::vector<RecordShape> declared_event_records() {
  std::vector<detail::EventType> types;
  {
    auto& e = events();
    std::lock_guard lock(e.lock);
    for (const auto& [name, type] : e.descriptors) types.push_back(type);
  }
  std::vector<RecordShape> out;
  for (const auto& type : types)
    for (auto& shape : type.records())
      if (std::none_of(out.begin(), out.end(), [&](const RecordShape& r) { return r.name == shape.name; }))
        out.push_back(std::move(shape));
  return out;
}

}  // namespace trovik::dispatch
