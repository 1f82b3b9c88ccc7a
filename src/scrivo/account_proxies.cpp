/*
 * Registers two commands that pass a method, a path and an optional body on to the account's API.
 * Both handlers go through proxy with their own path check, which runs before the backend is
 * called, so a refused path sends no request and ends in a CommandError.
 */
#include "scrivo/account_proxies.hpp"

#include <optional>

#include "backend/agent_requests.hpp"
#include "dispatch/app_state.hpp"
#include "dispatch/typed_command.hpp"
#include "platform/app.hpp"

namespace trovik::scrivo {
namespace {

using dispatch::Invocation;

// With a start of 0, rfind tries the first position alone and does not search the rest of the
// text.
bool starts_with(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// memory_api and writing_api: one call of the account's API.
struct AccountApiArgs {
  std::string method;
  std::string path;
  std::optional<nlohmann::json> body;
};
const dispatch::Fields<AccountApiArgs>& record_fields(const AccountApiArgs*) {
  using A = AccountApiArgs;
  static const dispatch::Fields<A> fields{"AccountApiArgs",
                                          {{"method", &A::method}, {"path", &A::path}, {"body", &A::body}}};
  return fields;
}

// The backend's body, passed on as it came.
nlohmann::ordered_json proxy(Invocation& inv, const AccountApiArgs& a, bool (*allowed)(const std::string&),
                             const char* refusal) {
  if (!allowed(a.path)) throw CommandError(refusal);
  auto reply = backend::call_account_api(*inv.app().state<AppState>()->backend, a.method, a.path, a.body);
  // Dumped and parsed again because the reply has another JSON type than the ordered one a command
  // returns here.
  return nlohmann::ordered_json::parse(reply.dump());
}

}  // namespace

bool is_memory_endpoint(const std::string& path) {
  // Looked for in the whole text, query included, so a path cannot climb out of its prefix.
  if (path.find("..") != std::string::npos) return false;
  // The query plays no part in the match: "/api/memory?limit=5" is compared as "/api/memory".
  // Without a "?" the whole path is kept.
  std::string base = path.substr(0, path.find('?'));
  // Three exact paths, or something below "/api/memory/"; that prefix with nothing after it is
  // refused.
  return base == "/api/profile" || base == "/api/memory-settings" || base == "/api/memory" ||
         (starts_with(base, "/api/memory/") && base.size() > std::string_view("/api/memory/").size());
}

bool is_writing_endpoint(const std::string& path) {
  // Stricter than the memory check about queries: a "?" anywhere refuses the path.
  return starts_with(path, "/api/writing/") && path.find("..") == std::string::npos &&
         path.find('?') == std::string::npos;
}

void register_account_proxy_commands() {
  using dispatch::Thread;
  dispatch::register_commands({
      dispatch::command("memory_api", Thread::Blocking,
                        [](Invocation& inv, const AccountApiArgs& a) {
                          return proxy(inv, a, is_memory_endpoint, "Not a memory endpoint");
                        }),
      dispatch::command("writing_api", Thread::Blocking,
                        [](Invocation& inv, const AccountApiArgs& a) {
                          return proxy(inv, a, is_writing_endpoint, "Not a writing endpoint");
                        }),
  });
}

}  // namespace trovik::scrivo
