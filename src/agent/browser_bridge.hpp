#pragma once
// The agent's one way to the browser bridge, filled in by the app at set-up
// (the bridge itself links the agent). An empty slot answers as if no
// extension were connected.
#include <chrono>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include "util/error.hpp"

namespace trovik::agent {

// The link as the bridge sees it now.
struct BrowserLinkFacts {
  bool connected = false;  // at least one extension connection is open
  bool linked = false;     // the primary one is linked to this account
  std::optional<std::string> linked_via;
  std::size_t browsers = 0, linked_browsers = 0, tasks_in_flight = 0;
  std::uint16_t port = 0;
};

struct BrowserBridge {
  std::function<bool()> connected;  // an extension connection is open
  std::function<bool()> linked;     // ... and the primary one is linked
  std::function<bool(std::chrono::milliseconds)> wait_for_linked;
  std::function<util::Result<std::string>(const std::string& source, const std::string& task,
                                          const nlohmann::json& options)>
      delegate;
  // Waits for the task's outcome; the result text comes with the browser's
  // files saved and noted.
  std::function<util::Result<std::string>(const std::string& source, const std::string& id,
                                          std::uint64_t wait_secs)>
      collect_result;
  std::function<void(const std::string& source)> cancel_tasks_of;
  // How many steers were handed over.
  std::function<std::size_t(const std::string& source, const std::string& text)> steer_tasks_of;
  std::function<BrowserLinkFacts()> link_facts;
};

void set_browser_bridge(BrowserBridge bridge);
BrowserBridge browser_bridge();

bool browser_connected();
bool browser_linked();
// Every value false or 0 while no bridge is installed.
BrowserLinkFacts browser_link_facts();

}  // namespace trovik::agent
