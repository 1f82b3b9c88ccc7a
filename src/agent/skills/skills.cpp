/*
 * Merges the built-in playbooks with the user's own, which live as Markdown files with a small
 * header in the config folder. Nothing is cached: load_skills reads the folder on each call, and
 * the prompt block, the tools and the settings list all draw on it. Saving writes a header that
 * parse_skill_text can read back, so the two must change together. skill_slug ties saving to
 * deleting, as both derive the path from it.
 */
#include "agent/skills/skills.hpp"

#include <algorithm>
#include <system_error>

#include "store/store.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace trovik::agent {

namespace fs = std::filesystem;

namespace {

// Counted in characters, not bytes. Saving refuses a longer body, while loading a hand-written
// file cuts it to this length.
constexpr std::size_t kMaxBodyChars = 12'000;

std::string trimmed(std::string_view text) { return std::string(util::trim_unicode(text)); }

// Removes every double quote at either end but leaves those inside; saved descriptions are wrapped
// in quotes, which this takes off again.
std::string strip_quotes(std::string text) {
  while (!text.empty() && text.front() == '"') text.erase(0, 1);
  while (!text.empty() && text.back() == '"') text.pop_back();
  return text;
}

// Gives nothing for a file that cannot be read, is not valid UTF-8 or has no body, so load_skills
// passes over it and a single bad file does not hide the others. The default name comes from the
// folder or file and applies when the header has no name line.
std::optional<Skill> read_user_skill(const fs::path& file, const std::string& default_name) {
  // value_or turns a read error into an empty optional, so the test below covers it too.
  auto text = store::read_file(file).value_or(std::nullopt);
  if (!text || !util::is_valid_utf8(*text)) return std::nullopt;
  auto parsed = parse_skill_text(*text);
  if (parsed.body.empty()) return std::nullopt;
  Skill s;
  s.name = parsed.name.value_or(default_name);
  if (parsed.description) {
    s.description = *parsed.description;
  } else {
    // With no description, the first line of the body stands in, cut to 120 characters. A body
    // without a line break is used whole, since substr accepts npos as a length.
    std::string_view first = std::string_view(parsed.body).substr(0, parsed.body.find('\n'));
    s.description = std::string(util::first_chars(first, 120));
  }
  s.body = std::string(util::first_chars(parsed.body, kMaxBodyChars));
  s.user = true;
  return s;
}

std::string system_error_text(const std::error_code& ec) { return util::os_error_text(ec.value()); }

}  // namespace

// Nothing when there is no config home. Loading then falls back to the built-ins alone, while
// saving and deleting report an error.
std::optional<fs::path> skills_dir() {
  auto config = store::config_home();
  if (config.empty()) return std::nullopt;
  return store::config_dir() / "skills";
}

// Splits a skill file into header values and body. For "---\nname: a\n---\nDo it" the closing mark
// is found at 11, the header is "\nname: a", and the body is "Do it" once the mark and the blank
// space are gone.
ParsedSkill parse_skill_text(std::string_view text) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  ParsedSkill out;
  // The search starts after the opening dashes and wants a line break before the closing ones, so
  // dashes within a header line do not end it.
  std::size_t close = text.starts_with("---") ? text.find("\n---", 3) : std::string_view::npos;
  // Without an opening or a closing mark the whole text is the body, so a plain Markdown file
  // works as a skill.
  if (close == std::string_view::npos) {
    out.body = trimmed(text);
    return out;
  }
  std::string_view header = text.substr(3, close - 3);
  std::string_view body = text.substr(close);
  while (body.starts_with("\n---")) body.remove_prefix(4);
  out.body = trimmed(body);
  std::size_t start = 0;
  // Each round moves start past the line break; after the last line it becomes size + 1, which
  // ends the loop.
  while (start <= header.size()) {
    std::size_t end = header.find('\n', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(start, end - start);
    // Keys must be lower-case and start their line; other header lines are ignored, and a repeated
    // key overrides the earlier one.
    if (line.size() >= 5 && line.starts_with("name:"))
      out.name = strip_quotes(trimmed(line.substr(5)));
    else if (line.size() >= 12 && line.starts_with("description:"))
      out.description = strip_quotes(trimmed(line.substr(12)));
    start = end + 1;
  }
  return out;
}

// These names are the keys under which a skill's fields are sent out, `user` telling the user's
// own skills from built-in ones.
const dispatch::Fields<Skill>& record_fields(const Skill*) {
  static const dispatch::Fields<Skill> fields{
      "Skill",
      {{"name", &Skill::name}, {"description", &Skill::description}, {"body", &Skill::body}, {"user", &Skill::user}}};
  return fields;
}

// Built-ins come first in table order, then the user's skills in whatever order the folder is
// walked.
std::vector<Skill> load_skills() {
  std::vector<Skill> list;
  for (const auto& b : builtin_skills()) list.push_back({b.name, b.description, b.body, false});
  auto dir = skills_dir();
  if (!dir) return list;
  // A missing folder sets this code instead of throwing; the loop is then skipped and only the
  // built-ins are returned.
  std::error_code ec;
  for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& entry = it->path();
    // Kept apart from ec so that an entry whose type cannot be read does not end the walk.
    std::error_code kind;
    // Two layouts are accepted: notes/SKILL.md and notes.md both get "notes" as their default
    // name.
    std::optional<Skill> skill;
    if (fs::is_directory(entry, kind))
      skill = read_user_skill(entry / "SKILL.md", util::lossy_utf8(entry.filename().string()));
    else if (entry.extension() == ".md")
      skill = read_user_skill(entry, util::lossy_utf8(entry.stem().string()));
    if (!skill) continue;
    // An exact name match replaces the earlier entry, built-in or not, and the newcomer goes to
    // the end. Of two user files with the same name, the one visited last stays.
    std::erase_if(list, [&](const Skill& s) { return s.name == skill->name; });
    list.push_back(std::move(*skill));
  }
  return list;
}

// Lower-cases the name and turns each run of other characters into one dash, with none at the
// start: "My Skill: v2!" becomes "my-skill-v2". A name without ASCII letters or digits gives an
// empty slug, which callers must refuse.
std::string skill_slug(std::string_view name) {
  std::string low = util::lower_text(util::trim_unicode(name));
  std::string out;
  std::size_t pos = 0;
  while (pos < low.size()) {
    std::size_t before = pos;
    util::decode_utf8(low, pos);
    // Guarantees progress when decoding does not move the position; the loop would otherwise never
    // end.
    if (pos == before) ++pos;
    char c = low[before];
    // Only a character one byte long can be kept, so an accented letter becomes a dash as a whole:
    // "Café Tips" gives "caf-tips".
    if (pos == before + 1 && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
      out += c;
    else if (!out.empty() && out.back() != '-')
      out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // Only ASCII is left by now, so cutting at 48 bytes cannot split a character.
  return out.substr(0, 48);
}

// Checks everything before touching the disk and returns the slug, which is the name the skill is
// listed under. Saving under the same slug again writes to the same file.
util::Result<std::string> validate_and_save_skill(const std::string& name, const std::string& description,
                                                  const std::string& steps) {
  std::string slug = skill_slug(name);
  if (slug.empty()) return util::fail("A skill needs a name (letters, numbers, dashes).");
  // Without this check the saved skill would take the built-in's place at the next load_skills.
  for (const auto& b : builtin_skills())
    if (slug == b.name) return util::fail("\"" + slug + "\" is a built-in skill; pick another name.");
  std::string body = trimmed(steps);
  // The minimum is measured in bytes, the maximum below in characters.
  if (body.size() < 20) return util::fail("The skill's steps are empty or too short to be useful.");
  if (util::char_count(body) > kMaxBodyChars)
    return util::fail("The skill is longer than 12,000 characters; shorten it.");
  std::string line = trimmed(description);
  // The header is parsed line by line, so a line break left in would cut the description off
  // there.
  std::replace(line.begin(), line.end(), '\n', ' ');
  line = std::string(util::first_chars(line, 160));
  if (line.empty()) return util::fail("A skill needs a one-line description saying when to use it.");
  auto dir = skills_dir();
  if (!dir) return util::fail("no config folder");
  // The value is written between double quotes, so inner ones become single quotes; strip_quotes
  // would otherwise eat those at the ends.
  std::replace(line.begin(), line.end(), '"', '\'');
  // The slug holds no separator or dot, so it always adds exactly one folder level.
  const auto file = *dir / slug / "SKILL.md";
  auto written = store::write_file_atomic(file, "---\nname: " + slug + "\ndescription: \"" + line + "\"\n---\n" + body + "\n");
  if (!written) return util::fail("could not write " + file.string() + ": " + written.error().message);
  return slug;
}

// Finds the skill by its folder or file name, not by the name in its header. The folder layout is
// tried first and ends the call, so a file with the same slug beside it stays.
util::Result<void> delete_skill(const std::string& name) {
  std::string slug = skill_slug(name);
  auto dir = skills_dir();
  if (!dir) return util::fail("no config folder");
  // The empty case is the important one: the target would be the skills folder itself, and
  // remove_all would wipe every user skill.
  if (slug.empty() || slug.find('/') != std::string::npos) return util::fail("bad skill name");
  fs::path target = *dir / slug;
  std::error_code ec;
  if (fs::is_directory(target, ec)) {
    // Removes the whole folder, including anything the user put next to SKILL.md.
    fs::remove_all(target, ec);
    if (ec) return util::fail(system_error_text(ec));
    return {};
  }
  // The single-file layout: "My Notes" looks for my-notes.md.
  fs::path file = *dir / (slug + ".md");
  if (fs::is_regular_file(file, ec)) {
    if (!fs::remove(file, ec)) return util::fail(system_error_text(ec));
    return {};
  }
  return util::fail("No user skill named \"" + slug + "\".");
}

// Lists names and descriptions only, which keeps the prompt short; a body is fetched through
// use_skill when needed. The closing hint about the folder is left out when there is no config
// home.
std::string skills_block() {
  std::string out =
      "[SKILLS - playbooks for common jobs. If the task matches one, call use_skill(name) FIRST and follow it]\n";
  for (const auto& s : load_skills()) out += "- " + s.name + ": " + s.description + "\n";
  if (auto dir = skills_dir()) out += "(The user can add their own skills as SKILL.md files in " + dir->string() + ".)";
  return out;
}

}  // namespace trovik::agent
