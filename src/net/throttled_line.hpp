#pragma once
// A log line that something outside keeps causing, written at most once a
// window: the first at once, those that follow within the window counted
// and told in one line when it ends, so a flood of them cannot fill the log.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace trovik::net {

class ThrottledLine {
 public:
  using Write = std::function<void(const std::string& text)>;
  // By default the line goes to the log under `tag`.
  explicit ThrottledLine(std::string tag, std::chrono::milliseconds window = std::chrono::minutes(1), Write write = {});

  // Once a window: "{text}"; at its end, when more came, the last of their
  // texts with " ({n} more in the last minute)".
  void note(std::string text);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace trovik::net
