#include "meeting/profile.hpp"
#include "util/error.hpp"

#include <limits>

#include "util/json_read.hpp"
#include "util/text.hpp"
#include "dispatch/command.hpp"
#include "store/record_store.hpp"

namespace trovik::meeting {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using util::RecordReader;

std::string text_member(const RecordReader& r, std::string_view key) {
  const json* v = r.value_of(key);
  if (!v) return "";
  if (!v->is_string()) util::mismatch(*v, "a string");
  return v->get<std::string>();
}

SourceNote read_source(const util::ParsedJson& parsed, std::vector<std::string> path, const json& value) {
  RecordReader r(parsed, std::move(path), value, "struct SourceNote");
  SourceNote note;
  note.url = r.required_string("url");
  note.title = text_member(r, "title");
  if (const json* v = r.value_of("chars")) {
    if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() >= 0))
      util::mismatch(*v, "u64");
    note.chars = v->get<std::uint64_t>();
  }
  note.error = text_member(r, "error");
  if (const json* v = r.value_of("fetched_at_ms")) {
    bool fits = v->is_number_integer() &&
                !(v->is_number_unsigned() &&
                  v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()));
    if (!fits) util::mismatch(*v, "i64");
    note.fetched_at_ms = v->get<std::int64_t>();
  }
  return note;
}

MeetingProfile read_profile(const util::ParsedJson& parsed) {
  RecordReader r(parsed, {}, parsed.value, "struct MeetingProfile");
  MeetingProfile p;
  p.about = text_member(r, "about");
  p.projects = text_member(r, "projects");
  p.session_context = text_member(r, "session_context");
  p.style = text_member(r, "style");
  if (const json* v = r.value_of("sources")) {
    if (!v->is_array()) util::mismatch(*v, "a sequence");
    for (const auto& item : *v) p.sources.push_back(read_source(parsed, {"sources", "[]"}, item));
  }
  p.research = text_member(r, "research");
  if (const json* v = r.value_of("skip_context")) {
    if (!v->is_boolean()) util::mismatch(*v, "a boolean");
    p.skip_context = v->get<bool>();
  }
  return p;
}

}  // namespace

ordered_json to_json(const MeetingProfile& p) {
  ordered_json sources = ordered_json::array();
  for (const auto& s : p.sources) {
    ordered_json note;
    note["url"] = s.url;
    note["title"] = s.title;
    note["chars"] = s.chars;
    note["error"] = s.error;
    note["fetched_at_ms"] = s.fetched_at_ms;
    sources.push_back(std::move(note));
  }
  ordered_json j;
  j["about"] = p.about;
  j["projects"] = p.projects;
  j["session_context"] = p.session_context;
  j["style"] = p.style;
  j["sources"] = std::move(sources);
  j["research"] = p.research;
  j["skip_context"] = p.skip_context;
  return j;
}

MeetingProfile profile_from_json(const json& value) {
  util::ParsedJson parsed{value, {}};
  return read_profile(parsed);
}

std::optional<MeetingProfile> parse_meeting_profile(std::string_view text) {
  if (!util::is_valid_utf8(text)) return std::nullopt;
  try {
    return read_profile(util::parse_noting_duplicates(text));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::filesystem::path meeting_profile_path() { return store::config_dir() / "meeting_profile.json"; }

namespace {

store::RecordStore<MeetingProfile>& profile_store() {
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

util::Result<MeetingProfile> update_meeting_profile(const std::function<void(MeetingProfile&)>& change) {
  return profile_store().update(change);
}

util::Result<void> save_meeting_profile(const MeetingProfile& profile) {
  auto saved = update_meeting_profile([&](MeetingProfile& stored) { stored = profile; });
  if (!saved) return std::unexpected(saved.error());
  return {};
}

void emit_meeting_profile(const Emit& emit, const MeetingProfile& profile) { emit("meeting-profile", to_json(profile)); }

void emit_meeting_research_progress(const Emit& emit, const std::string& text) {
  emit("meeting-research-progress", text);
}

std::string take_chars_owned(std::string_view raw, std::size_t n) {
  std::string text = util::lossy_utf8(raw);
  std::string_view head = util::first_chars(text, n);
  if (head.size() == text.size()) return text;
  return std::string(head) + "\u2026";
}

}  // namespace trovik::meeting

namespace trovik::dispatch {
template <>
meeting::MeetingProfile read_value<meeting::MeetingProfile>(const nlohmann::json& v) {
  return meeting::profile_from_json(v);
}
}  // namespace trovik::dispatch
