#pragma once
#include <functional>
#include <string>
#include <variant>

#include "platform/config.hpp"

namespace trovik::startup {

inline constexpr std::size_t kContextStack = 8u << 20;

// Starts `body` on a thread with `stack` bytes of stack and waits for it;
// false when the thread cannot be started.
using ThreadStarter = std::function<bool(std::size_t stack, const std::function<void()>& body)>;
using ContextBuilder = std::function<platform::Context()>;

bool start_and_join(std::size_t stack, const std::function<void()>& body);

// The context, or the fatal message that stops start-up.
std::variant<platform::Context, std::string> build_context(const ThreadStarter& start,
                                                           const ContextBuilder& build);

}  // namespace trovik::startup
