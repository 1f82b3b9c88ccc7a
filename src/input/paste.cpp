#include "input/paste.hpp"

#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "clipboard/clipboard.hpp"
#include "input/detail.hpp"

namespace trovik::input {
namespace {

using detail::pause_ms;

// Puts the earlier text back when the paste ends, however it ends.
class RestoreClipboard {
 public:
  explicit RestoreClipboard(std::optional<std::string> earlier) : earlier_(std::move(earlier)) {}
  ~RestoreClipboard() {
    if (earlier_) (void)clipboard::set_text(*earlier_);
  }
  RestoreClipboard(const RestoreClipboard&) = delete;
  RestoreClipboard& operator=(const RestoreClipboard&) = delete;

 private:
  std::optional<std::string> earlier_;
};

}  // namespace

InputError paste_text(std::string_view text) {
  std::optional<std::string> earlier;
  try {
    std::string now = clipboard::read_text();
    if (!now.empty()) earlier = std::move(now);
  } catch (const std::exception& e) {
    return "Clipboard unavailable: " + std::string(e.what());
  }
  RestoreClipboard restore(std::move(earlier));
  if (auto failure = clipboard::set_text(std::string(text))) return "Clipboard unavailable: " + *failure;
  pause_ms(60);
  if (auto failure = press_key_combo("ctrl+v")) return failure;
  // The target reads the clipboard after it has handled Ctrl+V.
  pause_ms(450);
  return std::nullopt;
}

}  // namespace trovik::input
