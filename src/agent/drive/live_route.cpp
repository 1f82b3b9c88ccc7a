#include "agent/drive/live_route.hpp"

#include <mutex>

#include "util/text.hpp"

namespace trovik::agent {

namespace {

std::mutex runner_lock;
LiveSessionRunner live_runner;

std::string_view skip_leading_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t pos = 0;
    if (!util::is_unicode_space(util::decode_utf8(text, pos))) break;
    text.remove_prefix(pos);
  }
  return text;
}

// `word` alone, or followed by a space or a line feed, in any letter case.
bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  return text.size() == word.size() || text[word.size()] == ' ' || text[word.size()] == '\n';
}

}  // namespace

void set_live_session_runner(LiveSessionRunner runner) {
  std::lock_guard lock(runner_lock);
  live_runner = std::move(runner);
}

LiveSessionRunner live_session_runner() {
  std::lock_guard lock(runner_lock);
  return live_runner;
}

std::optional<LiveRequest> live_request(const std::string& task, bool live_arg, bool voice_arg) {
  std::string_view text = skip_leading_space(task);
  if (!starts_with_word(text, "/live")) {
    if (!live_arg && !voice_arg) return std::nullopt;
    return LiveRequest{task, voice_arg};
  }
  std::string_view rest = skip_leading_space(text.substr(5));
  if (starts_with_word(rest, "voice"))
    return LiveRequest{std::string(util::trim_unicode(rest.substr(5))), true};
  return LiveRequest{std::string(util::trim_unicode(rest)), voice_arg};
}

}  // namespace trovik::agent
