/*
 * Keeps callbacks in one mutex-guarded table under rising tickets until a ticket or a whole page
 * is finished. An entry leaves the table before its callback runs, so whichever finishing call
 * takes it first runs it and a later one finds nothing.
 */
#include "platform/held_deliveries.hpp"

#include <map>
#include <mutex>
#include <vector>

namespace trovik::platform {
namespace {

struct Held {
  std::string webview;
  std::function<void()> finish;
};

std::mutex lock;
std::uint64_t next_ticket = 1;
std::map<std::uint64_t, Held> held;

}  // namespace

std::uint64_t hold_delivery(const std::string& webview, std::function<void()> finish) {
  std::lock_guard guard(lock);
  auto ticket = next_ticket++;
  held.emplace(ticket, Held{webview, std::move(finish)});
  return ticket;
}

void finish_delivery(std::uint64_t ticket) {
  std::function<void()> finish;
  {
    std::lock_guard guard(lock);
    auto it = held.find(ticket);
    if (it == held.end()) return;
    finish = std::move(it->second.finish);
    held.erase(it);
  }
  // Run after the lock is released: a callback that holds or finishes another delivery would
  // otherwise lock this non-recursive mutex twice.
  finish();
}

void finish_page_deliveries(const std::string& webview) {
  std::vector<std::function<void()>> finishing;
  {
    std::lock_guard guard(lock);
    for (auto it = held.begin(); it != held.end();) {
      if (it->second.webview != webview) {
        ++it;
        continue;
      }
      finishing.push_back(std::move(it->second.finish));
      it = held.erase(it);
    }
  }
  for (auto& f : finishing) f();
}

}  // namespace trovik::platform
