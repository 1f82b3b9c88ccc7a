/*
 * Splits streamed text into lines and lines into events, wherever the chunks are cut. feed()
 * collects characters in `pending_` until a line ends and hands it to line(), which gathers the
 * fields and calls the callback at an empty line. When the callback returns false, `stopped_`
 * makes feed() refuse later input.
 */
#include "net/sse.hpp"

namespace trovik::net {

bool SseParser::feed(std::string_view chunk) {
  if (stopped_) return false;
  if (!started_) {
    pending_.append(chunk);
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    // A chunk may end inside the byte order mark: after EF BB alone nothing can be decided, so the
    // bytes wait.
    if (pending_.size() < bom.size() && bom.substr(0, pending_.size()) == pending_) return true;
    started_ = true;
    if (pending_.rfind(bom, 0) == 0) pending_.erase(0, bom.size());
    std::string first;
    first.swap(pending_);
    return feed(first);
  }
  for (char c : chunk) {
    // The CR has already ended the line. The flag outlives the call because an LF opening the next
    // chunk would otherwise count as an empty line and send the event early.
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;  // the second half of a CRLF
    }
    if (c == '\r' || c == '\n') {
      after_cr_ = c == '\r';
      std::string text;
      text.swap(pending_);
      line(text);
      if (stopped_) return false;
      continue;
    }
    pending_.push_back(c);
  }
  return true;
}

void SseParser::line(std::string_view text) {
  if (text.empty()) {
    // A `data:` line without a value still leaves a newline here and so makes an event with empty
    // data.
    if (data_.empty()) {
      event_.clear();
      return;
    }
    SseEvent ev;
    if (!event_.empty()) ev.event = event_;
    ev.data = std::move(data_);
    if (!ev.data.empty() && ev.data.back() == '\n') ev.data.pop_back();
    ev.id = last_id_;
    data_.clear();
    event_.clear();
    if (!callback_(ev)) stopped_ = true;
    return;
  }
  if (text.front() == ':') return;  // a comment
  std::string_view field = text, value;
  if (auto colon = text.find(':'); colon != text.npos) {
    field = text.substr(0, colon);
    value = text.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    data_.append(value);
    data_.push_back('\n');
  } else if (field == "event") {
    event_ = value;
  } else if (field == "id") {
    if (value.find('\0') == value.npos) last_id_ = value;
  }
}

}  // namespace trovik::net
