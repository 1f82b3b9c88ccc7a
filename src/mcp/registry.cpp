/*
 * Hands out started clients by fingerprint, reusing a kept one when it is still alive and
 * otherwise starting a new one on its own thread. A client taken from the map belongs to the
 * caller alone until it is registered again. The caller and the start thread share a PendingStart,
 * whose lock decides whether the result goes to the caller or, once the caller has given up, into
 * the map. When quitting, stop_mcp_starts has to run before shutdown_mcp_clients, because a start
 * still in flight could register a client after the map was emptied.
 */
#include "mcp/registry.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>

#include "runtime/thread_group.hpp"

namespace trovik::mcp {

using namespace std::chrono_literals;

namespace {

constexpr auto kStartWait = 8s;

struct Registry {
  std::mutex lock;
  std::map<std::string, StartedClient> entries;
  // Starts in flight; shutdown_mcp_clients waits for them.
  runtime::ThreadGroup starts;
};

// Never deleted, so no destructor at exit can pull the mutex or the map from under a thread that
// still uses them.
Registry& registry() {
  static Registry* r = new Registry();  // lives until the process ends
  return *r;
}

// Takes the entry out instead of lending it, so two runs with equal settings never hold the same
// client; the second one starts its own.
std::optional<StartedClient> take_entry(const std::string& fingerprint) {
  std::lock_guard g(registry().lock);
  auto it = registry().entries.find(fingerprint);
  if (it == registry().entries.end()) return std::nullopt;
  StartedClient e = std::move(it->second);
  registry().entries.erase(it);
  return e;
}

// One start on a thread of its own; whoever waits may give up on it, and
// the start then registers what it made.
struct PendingStart {
  std::mutex lock;
  std::condition_variable done;
  std::optional<util::Result<StartedClient>> result;
  bool abandoned = false;
};

// The arguments are copies because connect_mcp_server may have returned long before the start
// ends.
void run_start(std::shared_ptr<PendingStart> pending, McpServerConfig config, std::string fingerprint) {
  util::Result<StartedClient> result = util::fail("start task failed: unknown failure");
  try {
    result = start_mcp_client(std::move(config));
  } catch (const std::exception& e) {
    result = util::fail(std::string("start task failed: ") + e.what());
  }
  std::unique_lock g(pending->lock);
  if (pending->abandoned) {
    // Once `abandoned` is set nobody waits for `result`, so the lock can go before registering,
    // which may have to close the client.
    g.unlock();
    // register_when_started: a failure is dropped without a trace.
    if (result) register_mcp_server(fingerprint, std::move(*result));
    return;
  }
  pending->result = std::move(result);
  pending->done.notify_all();
}

}  // namespace

void register_mcp_server(const std::string& fingerprint, StartedClient started) {
  std::unique_lock g(registry().lock);
  auto& entries = registry().entries;
  if (entries.size() >= kMaxRegisteredClients || entries.count(fingerprint)) {
    g.unlock();
    return;  // `started` closes its client here, outside the lock
  }
  entries.emplace(fingerprint, std::move(started));
}

ConnectedServer connect_mcp_server(const McpServerConfig& config) {
  // The deadline counts from here, so time spent closing a dead kept client comes off the 8 s.
  const auto began = std::chrono::steady_clock::now();
  std::string fingerprint = config_fingerprint(config);
  if (auto kept = take_entry(fingerprint)) {
    // A dead client is closed as `kept` leaves this scope, before its replacement is started.
    if (kept->client->alive()) return {fingerprint, std::move(*kept)};
  }
  auto pending = std::make_shared<PendingStart>();
  if (!registry().starts.start([pending, config, fingerprint] { run_start(pending, config, fingerprint); }))
    return {fingerprint, util::fail("the app is quitting")};
  std::unique_lock g(pending->lock);
  // The predicate is checked once more at the deadline with the lock held, so a result that is
  // already there is still taken and never both returned and registered.
  if (!pending->done.wait_until(g, began + kStartWait, [&] { return pending->result.has_value(); })) {
    pending->abandoned = true;
    return {fingerprint, util::fail("still starting after " + std::to_string(kStartWait.count()) +
                                    "s - try again in a moment")};
  }
  return {fingerprint, std::move(*pending->result)};
}

void stop_mcp_starts() { registry().starts.stop_and_join(); }

void shutdown_mcp_clients() {
  std::map<std::string, StartedClient> all;
  {
    // The entries are only swapped out under the lock; the clients close when `all` goes, after
    // the lock is released.
    std::lock_guard g(registry().lock);
    all.swap(registry().entries);
  }
}

std::size_t registered_mcp_clients() {
  std::lock_guard g(registry().lock);
  return registry().entries.size();
}

}  // namespace trovik::mcp
