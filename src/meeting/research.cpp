#include "meeting/research.hpp"
#include "util/error.hpp"

#include "backend/agent_requests.hpp"
#include "util/text.hpp"
#include "dispatch/command.hpp"
#include "meeting/model_call.hpp"
#include "web_page/page_text.hpp"
#include "util/json_depth.hpp"

namespace trovik::meeting {
namespace {

using nlohmann::json;

constexpr std::size_t kMaxLinks = 8;
constexpr std::size_t kPageChars = 9'000;
constexpr std::size_t kTitleChars = 120;
constexpr std::size_t kFieldChars = 3'000;

constexpr const char* kBriefSystem =
    "You prepare a private briefing for someone before a meeting, interview or call. You get the pages they linked "
    "(job posts, company pages, product docs, profiles, portfolios, repos) plus what they already wrote about "
    "themselves and the session. Reply with ONLY a JSON object, no prose, no fence:\n"
    "{\n"
    "\"brief\": markdown string -\n"
    "## Sources (one line per source: what it is and the 2-4 facts that matter)\n"
    "## What matters for this session (5-10 bullets: facts, numbers, names, requirements, risks, talking points)\n"
    "## Questions they may ask / I should ask (up to 6),\n"
    "\"about\": string - ONLY when a page is about the user themselves (their portfolio, resume, profile, GitHub) AND "
    "the field is marked EMPTY: 3-6 lines, first person, role, experience, skills, notable work. Else \"\".\n"
    "\"projects\": string - the user's projects / responsibilities / results found in their pages, ONLY if marked "
    "EMPTY. Else \"\".\n"
    "\"session\": string - ONLY if marked EMPTY and a page describes the company, role, product, agenda or "
    "counterpart: the facts for this session in 4-8 lines. Else \"\".\n"
    "}\n"
    "Be concrete and factual; never invent; keep the brief under 500 words.";

std::string trimmed(const std::string& text) { return std::string(util::trim_unicode(util::lossy_utf8(text))); }

bool blank(const std::string& text) { return trimmed(text).empty(); }

util::Result<std::pair<std::string, std::string>> read_page(const backend::BackendClient& backend,
                                                            const std::string& url) {
  std::string backend_error;
  try {
    return backend::fetch_via_backend(backend, url, kPageChars);
  } catch (const CommandError& e) {
    backend_error = e.what();
  }
  try {
    return web_page::fetch_page_text(url);
  } catch (const std::runtime_error& e) {
    return util::fail(backend_error + " / direct: " + e.what());
  }
}

std::optional<json> reply_object(const std::string& text) {
  json whole = util::parse_bounded_json(text);
  if (!whole.is_discarded() && whole.is_object()) return whole;
  auto open = text.find('{');
  auto close = text.rfind('}');
  if (open == std::string::npos || close == std::string::npos || close <= open) return std::nullopt;
  json inner = util::parse_bounded_json(text.substr(open, close - open + 1));
  if (!inner.is_discarded() && inner.is_object()) return inner;
  return std::nullopt;
}

std::optional<std::string> filled(const json& object, const char* key) {
  if (!object.contains(key) || !object[key].is_string() || blank(object[key].get<std::string>())) return std::nullopt;
  return trimmed(object[key].get<std::string>());
}

// Saves the run's changes onto the profile as it is stored now, under the
// store's lock, so edits made while the run read its pages are kept: the
// sources always, the brief when there is one, and a field only while it
// is still empty.
util::Result<MeetingProfile> save_run(const MeetingServices& services, std::vector<SourceNote> notes,
                                      const BriefReply* brief, const MeetingProfile& at_start) {
  auto saved = update_meeting_profile([&](MeetingProfile& profile) {
    profile.sources = notes;
    if (!brief) return;
    profile.research = brief->research;
    auto fill = [](std::string& field, bool was_empty, const std::optional<std::string>& value) {
      if (value && was_empty && blank(field)) field = *value;
    };
    fill(profile.about, blank(at_start.about), brief->about);
    fill(profile.projects, blank(at_start.projects), brief->projects);
    fill(profile.session_context, blank(at_start.session_context), brief->session);
  });
  if (!saved) return std::unexpected(saved.error());
  emit_meeting_profile(services.emit, *saved);
  return saved;
}

}  // namespace

std::vector<std::string> research_links(const std::vector<std::string>& urls) {
  std::vector<std::string> links;
  for (const auto& raw : urls) {
    std::string link = trimmed(raw);
    if (link.rfind("http://", 0) != 0 && link.rfind("https://", 0) != 0) continue;
    links.push_back(link);
    if (links.size() == kMaxLinks) break;
  }
  return links;
}

BriefReply read_brief_reply(const std::string& reply) {
  BriefReply out;
  auto object = reply_object(reply);
  out.research = trimmed(reply);
  if (!object) return out;
  if (auto brief = filled(*object, "brief")) out.research = *brief;
  out.about = filled(*object, "about");
  out.projects = filled(*object, "projects");
  out.session = filled(*object, "session");
  return out;
}

util::Result<MeetingProfile> meeting_research(const MeetingServices& services,
                                              const std::vector<std::string>& urls) {
  auto links = research_links(urls);
  if (links.empty()) return util::fail("Add at least one link (http:// or https://).");
  MeetingProfile profile = load_meeting_profile();
  std::vector<SourceNote> notes;
  std::string pages;
  for (const auto& link : links) {
    emit_meeting_research_progress(services.emit, "Reading " + link);
    auto page = read_page(services.backend, link);
    if (!page) {
      notes.push_back({link, "", 0, page.error().message, now_ms()});
      continue;
    }
    std::string text = take_chars_owned(trimmed(page->second), kPageChars);
    std::string title = trimmed(page->first);
    if (title.empty()) title = trimmed(text.substr(0, text.find('\n')));
    title = std::string(util::first_chars(title, kTitleChars));
    pages += "\n\n=== SOURCE: " + link + " (" + title + ") ===\n" + text;
    notes.push_back({link, title, util::char_count(text), "", now_ms()});
  }
  if (pages.empty()) {
    auto saved = save_run(services, std::move(notes), nullptr, profile);
    if (!saved) return std::unexpected(saved.error());
    return util::fail("None of the links could be read.");
  }
  emit_meeting_research_progress(services.emit, "Writing the brief");
  auto mark = [](const std::string& field) { return blank(field) ? "EMPTY" : "filled"; };
  auto cut = [](const std::string& field) { return take_chars_owned(trimmed(field), kFieldChars); };
  std::string message = std::string("[FIELDS] about: ") + mark(profile.about) + " \u00b7 projects: " +
                        mark(profile.projects) + " \u00b7 session: " + mark(profile.session_context) +
                        "\n\n[ABOUT ME]\n" + cut(profile.about) + "\n\n[MY PROJECTS]\n" + cut(profile.projects) +
                        "\n\n[THIS SESSION]\n" + cut(profile.session_context) + "\n\n[LINKED PAGES]" + pages;
  json contents = json::array({{{"role", "user"}, {"parts", json::array({{{"text", message}}})}}});
  auto reply = request_model_step(services.backend, kBriefSystem, contents, json::array(), std::nullopt);
  if (!reply) return std::unexpected(reply.error());
  std::string text = model_reply_text(*reply, /*skip_thoughts=*/false);
  if (text.empty()) return util::fail("The model returned an empty brief - try again in a moment.");
  BriefReply brief = read_brief_reply(text);
  return save_run(services, std::move(notes), &brief, profile);
}

}  // namespace trovik::meeting
