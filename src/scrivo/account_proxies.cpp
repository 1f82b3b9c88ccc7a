#include "scrivo/account_proxies.hpp"

#include <optional>

#include "backend/agent_requests.hpp"
#include "dispatch/app_state.hpp"
#include "dispatch/command.hpp"
#include "platform/app.hpp"

namespace trovik::scrivo {
namespace {

using dispatch::Invocation;

bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

nlohmann::ordered_json proxy(Invocation& inv, bool (*allowed)(const std::string&), const char* refusal) {
  auto method = inv.arg<std::string>("method");
  auto path = inv.arg<std::string>("path");
  auto body = inv.opt<nlohmann::json>("body");
  if (!allowed(path)) throw CommandError(refusal);
  auto reply = backend::call_account_api(*inv.app().state<AppState>()->backend, method, path, body);
  return nlohmann::ordered_json::parse(reply.dump());
}

}  // namespace

bool is_memory_endpoint(const std::string& path) {
  if (path.find("..") != std::string::npos) return false;
  std::string base = path.substr(0, path.find('?'));
  return base == "/api/profile" || base == "/api/memory-settings" || base == "/api/memory" ||
         (starts_with(base, "/api/memory/") && base.size() > std::string_view("/api/memory/").size());
}

bool is_writing_endpoint(const std::string& path) {
  return starts_with(path, "/api/writing/") && path.find("..") == std::string::npos &&
         path.find('?') == std::string::npos;
}

void register_account_proxy_commands() {
  using dispatch::Thread;
  dispatch::register_commands({
      {"memory_api", Thread::Blocking, dispatch::keys("method: text, path: text, body?: json"), "unknown",
       [](Invocation& inv) { return proxy(inv, is_memory_endpoint, "Not a memory endpoint"); }},
      {"writing_api", Thread::Blocking, dispatch::keys("method: text, path: text, body?: json"), "unknown",
       [](Invocation& inv) { return proxy(inv, is_writing_endpoint, "Not a writing endpoint"); }},
  });
}

}  // namespace trovik::scrivo
