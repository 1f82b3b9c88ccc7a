#include "lib/startup.hpp"

#include <pthread.h>

#include <optional>

namespace trovik::startup {

bool start_and_join(std::size_t stack, const std::function<void()>& body) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack);
  pthread_t thread;
  auto entry = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  int rc = pthread_create(&thread, &attr, entry, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  pthread_join(thread, nullptr);
  return true;
}

std::variant<platform::Context, std::string> build_context(const ThreadStarter& start,
                                                           const ContextBuilder& build) {
  std::optional<platform::Context> context;
  std::string failure;
  bool started = start(kContextStack, [&] {
    try {
      context = build();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!started) return std::string("unable to create thread with 8MiB stack");
  if (!context) return "the generated context panicked during creation: " + failure;
  return std::move(*context);
}

}  // namespace trovik::startup
