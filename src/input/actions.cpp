#include "input/actions.hpp"

#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "input/detail.hpp"
#include "input/keys.hpp"
#include "input/xtest_session.hpp"
#include "util/log.hpp"

namespace trovik::input {
namespace {

using detail::pause_ms;

void log_failure(const char* tag, const std::string& what) {
  util::log_warn("input", std::string(tag) + ": " + what);
}

// Runs `act` on a fresh session; unavailability is returned, other failures logged.
template <class F>
InputError with_session(const char* tag, F&& act) {
  try {
    XTestSession session;
    act(session);
    session.sync();
  } catch (const InputUnavailable& e) {
    log_failure(tag, e.what());
    return std::string(e.what());
  } catch (const std::exception& e) {
    log_failure(tag, e.what());
  }
  return std::nullopt;
}

}  // namespace

InputError press_key_combo(std::string_view combo) {
  ParsedCombo parsed = parse_key_combo(combo);
  if (!parsed.error.empty()) return parsed.error;
  try {
    XTestSession session;
    const auto& keys = parsed.keys;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) session.press(keys[i]);
    std::string click_failure;
    try {
      session.click(keys.back());
    } catch (const InputFailed& e) {
      click_failure = e.what();
    }
    for (std::size_t i = keys.size() - 1; i-- > 0;) {
      try {
        session.release(keys[i]);
      } catch (const InputFailed&) {
        // The session's end releases what is still held.
      }
    }
    session.sync();
    if (!click_failure.empty()) return click_failure;
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

InputError type_text_keys(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    log_failure("type_text_keys", "the text is not UTF-8");
    return std::nullopt;
  }
  return with_session("type_text_keys", [&](XTestSession& s) {
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
      gunichar c = g_utf8_get_char(p);
      if (c == '\r') continue;
      if (c == '\n')
        s.click({keysym::kReturn});
      else if (c == '\t')
        s.click({keysym::kTab});
      else
        s.click({keysym_for_char(c)});
    }
  });
}

InputError click_at(std::int32_t x, std::int32_t y, bool right) {
  return with_session("click", [&](XTestSession& s) {
    s.move_pointer(x, y);
    s.sync();
    pause_ms(30);
    s.click_button(right ? 3 : 1);
  });
}

InputError double_click_at(std::int32_t x, std::int32_t y) {
  return with_session("double_click", [&](XTestSession& s) {
    s.move_pointer(x, y);
    s.sync();
    pause_ms(30);
    s.click_button(1);
    s.sync();
    pause_ms(60);
    s.click_button(1);
  });
}

InputError scroll_at(std::int32_t x, std::int32_t y, std::int32_t notches) {
  return with_session("scroll", [&](XTestSession& s) {
    s.move_pointer(x, y);
    std::uint8_t button = notches > 0 ? 4 : 5;
    for (std::int64_t n = std::llabs(static_cast<std::int64_t>(notches)); n > 0; --n) s.click_button(button);
  });
}

}  // namespace trovik::input
