/*
 * Reads, changes and announces the user's meeting profile, kept as JSON in the configuration
 * directory. Loads and changes go through one shared record store, which calls back here to parse
 * and write the text. Saving only writes; the caller sends the event afterwards, with the profile
 * that was stored.
 */
#include "meeting/profile.hpp"

#include "dispatch/command.hpp"
#include "meeting/meeting_events.hpp"
#include "store/record_store.hpp"
#include "util/error.hpp"
#include "util/json_read.hpp"
#include "util/text.hpp"

namespace trovik::meeting {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

MeetingProfile read_profile(const util::ParsedJson& parsed) {
  return dispatch::read_record<MeetingProfile>(parsed.value, {&parsed});
}

}  // namespace

const dispatch::Fields<SourceNote>& record_fields(const SourceNote*) {
  using S = SourceNote;
  // Only the url is marked as required.
  static const dispatch::Fields<S> fields{"SourceNote",
                                          {{"url", &S::url, {.required = true}},
                                           {"title", &S::title},
                                           {"chars", &S::chars},
                                           {"error", &S::error, {.note = "Empty when the page was read."}},
                                           {"fetched_at_ms", &S::fetched_at_ms}}};
  return fields;
}

const dispatch::Fields<MeetingProfile>& record_fields(const MeetingProfile*) {
  using P = MeetingProfile;
  static const dispatch::Fields<P> fields{"MeetingProfile",
                                          {{"about", &P::about},
                                           {"projects", &P::projects},
                                           {"session_context", &P::session_context},
                                           {"style", &P::style},
                                           {"sources", &P::sources},
                                           {"research", &P::research},
                                           {"skip_context", &P::skip_context}}};
  return fields;
}

ordered_json to_json(const MeetingProfile& p) { return dispatch::record_json(p); }

MeetingProfile profile_from_json(const json& value) {
  // A value that is already parsed brings no notes on duplicate keys, so that part stays empty.
  util::ParsedJson parsed{value, {}};
  return read_profile(parsed);
}

std::optional<MeetingProfile> parse_meeting_profile(std::string_view text) {
  // Checked before parsing, so that badly encoded text is rejected as a whole and not repaired.
  if (!util::is_valid_utf8(text)) return std::nullopt;
  try {
    return read_profile(util::parse_noting_duplicates(text));
  } catch (const std::exception&) {
    // Malformed JSON and a record that cannot be read look the same to the caller: no profile.
    return std::nullopt;
  }
}

std::filesystem::path meeting_profile_path() { return store::config_dir() / "meeting_profile.json"; }

namespace {

store::RecordStore<MeetingProfile>& profile_store() {
  // Built on first use and shared by every load and update, so they all go through the same store
  // object. The parse callback reports bad text as an empty optional and does not throw for it.
  static store::RecordStore<MeetingProfile> store({
      .path = [] { return std::optional(meeting_profile_path()); },
      .parse = [](const std::string& text) { return parse_meeting_profile(text); },
      .text = [](const MeetingProfile& p) { return to_json(p).dump(2); },
      .save_failed = "Failed to save profile: ",
      .cached = false,
  });
  return store;
}

}  // namespace

MeetingProfile load_meeting_profile() { return profile_store().load(); }

// The change edits the profile in place, and the result is the profile as saved or the store's
// error.
util::Result<MeetingProfile> update_meeting_profile(const std::function<void(MeetingProfile&)>& change) {
  return profile_store().update(change);
}

util::Result<void> save_meeting_profile(const MeetingProfile& profile) {
  // Replaces the stored profile completely, whatever it held; nothing is merged.
  auto saved = update_meeting_profile([&](MeetingProfile& stored) { stored = profile; });
  // Passes on the error but drops the saved profile, which the caller already has.
  if (!saved) return std::unexpected(saved.error());
  return {};
}

void emit_meeting_profile(const Emit& emit, const MeetingProfile& profile) {
  dispatch::emit(emit, kMeetingProfile, profile);
}

void emit_meeting_research_progress(const Emit& emit, const std::string& text) {
  dispatch::emit(emit, kMeetingResearchProgress, text);
}

// Cuts a text to its first `n` characters and marks the cut with an ellipsis, which comes on top
// of `n`: "hello" with 3 gives "hel…", with 5 it stays "hello".
std::string take_chars_owned(std::string_view raw, std::size_t n) {
  std::string text = util::lossy_utf8(raw);
  std::string_view head = util::first_chars(text, n);
  // Equal byte sizes mean that nothing was cut off, so characters need not be counted again.
  if (head.size() == text.size()) return text;
  return std::string(head) + "\u2026";
}

}  // namespace trovik::meeting
