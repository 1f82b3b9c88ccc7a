/*
 * Keeps one process-wide BrowserBridge behind a lock; each query works on its own copy and tests a
 * std::function before calling it, because an empty one throws std::bad_function_call, so absent
 * functions read as not connected.
 */
#include "agent/browser_bridge.hpp"

#include "runtime/locked.hpp"

namespace trovik::agent {
namespace {

runtime::Locked<BrowserBridge>& slot() {
  static runtime::Locked<BrowserBridge> s;
  return s;
}

}  // namespace

void set_browser_bridge(BrowserBridge bridge) { slot().set(std::move(bridge)); }

BrowserBridge browser_bridge() { return slot().get(); }

bool browser_connected() {
  auto b = browser_bridge();
  return b.connected && b.connected();
}

bool browser_linked() {
  auto b = browser_bridge();
  return b.connected && b.linked && b.connected() && b.linked();
}

BrowserLinkFacts browser_link_facts() {
  auto b = browser_bridge();
  return b.link_facts ? b.link_facts() : BrowserLinkFacts{};
}

}  // namespace trovik::agent
