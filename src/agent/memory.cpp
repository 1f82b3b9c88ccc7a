/*
 * Stores short notes the agent has learned, in a JSON file under the config directory, and picks
 * the ones that go into a prompt. The list is read from the file on first use and then served from
 * memory; a change alters it and writes the whole file again, all under store_mutex. Entries
 * belong to a scope, either "global" or a project key as project_key makes it. run_project and
 * set_run_project keep a separate map, under its own lock, of which source works on which project.
 */
#include "agent/memory.hpp"
#include "util/error.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "agent/cmdsafety/classify.hpp"
#include "dispatch/command.hpp"
#include "store/record_store.hpp"
#include "util/json_depth.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"
#include "util/uuid.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Guards `loaded`, `entries` and `file`. Functions whose names end in _locked expect it to be
// held; the mutex is not recursive, so they must not take it again.
std::mutex store_mutex;
bool loaded = false;
std::vector<MemoryEntry> entries;
// The file was there but could not be read: this run starts from an empty
// list and never saves over it.
store::StoreFile file;

std::mutex project_mutex;
std::map<std::string, std::string> projects;

std::filesystem::path memory_path() { return store::config_dir() / "agent_memory.json"; }

std::int64_t now_secs() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Trims the text and turns each run of Unicode white space into one space, so "  a \t b " becomes
// "a b". Working by code point keeps multi-byte characters whole.
std::string collapse(std::string_view s) {
  std::string out, word;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    char32_t c = util::decode_utf8(s, pos);
    if (util::is_unicode_space(c)) {
      if (!word.empty()) out += (out.empty() ? "" : " ") + word;
      word.clear();
    } else {
      word.append(s.substr(start, pos - start));
    }
  }
  if (!word.empty()) out += (out.empty() ? "" : " ") + word;
  return out;
}

// Two texts that differ only in spacing, or in what lower_text evens out, get the same key.
std::string dedupe_key(const std::string& s) { return collapse(lower_text(s)); }

// Takes the whole list or nothing: one malformed entry leaves `entries` empty and `file` marked,
// rather than loading a part that the next save would write back as the whole. A missing file also
// gives an empty list.
void load_locked() {
  if (loaded) return;
  // Set before reading, so a failed load is not tried again on each call; reset_memory_store
  // allows another attempt.
  loaded = true;
  entries.clear();
  auto text = file.read(memory_path());
  if (!text) return;
  file.not_a_record();  // until the whole list has read
  json v = util::parse_bounded_json(*text);
  if (!v.is_array()) return;
  std::vector<MemoryEntry> out;
  for (const auto& e : v) {
    if (!e.is_object()) return;
    // Types are checked before the conversions below, because nlohmann::json throws when a value
    // has the wrong type.
    for (const char* k : {"id", "scope", "kind", "text"})
      if (!e.contains(k) || !e[k].is_string()) return;
    // `uses` is kept in 32 bits; a larger number would lose its upper bits in the conversion, so
    // it counts as malformed.
    if (!e.contains("uses") || !e["uses"].is_number_unsigned() || e["uses"].get<std::uint64_t>() > 0xFFFFFFFFu) return;
    for (const char* k : {"created", "updated"})
      if (!e.contains(k) || !e[k].is_number_integer()) return;
    out.push_back({e["id"], e["scope"], e["kind"], e["text"], e["uses"].get<std::uint32_t>(), e["created"].get<std::int64_t>(),
                   e["updated"].get<std::int64_t>()});
  }
  entries = std::move(out);
  // A fresh StoreFile removes the mark set above, now that every entry has passed.
  file = store::StoreFile{};
}

// Called with the lock held: one writer at a time, so the file always
// ends with the list as the last change left it.
util::Result<void> save_locked() {
  const std::string failed = "Could not save the agent's memory: ";
  // Comes before the write: if it fails, the function returns and the file on disk stays as it
  // was.
  if (auto ready = file.prepare_save(memory_path()); !ready) return util::fail(failed + ready.error().message);
  if (auto written = store::write_file_atomic(memory_path(), dispatch::records_json(entries).dump(2)); !written)
    return util::fail(failed + written.error().message);
  return {};
}

}  // namespace

// The file holds the same objects the settings page is answered with.
const dispatch::Fields<MemoryEntry>& record_fields(const MemoryEntry*) {
  using E = MemoryEntry;
  // load_locked insists on these same keys and types. A key renamed only here would make the next
  // load reject the file this code has saved.
  static const dispatch::Fields<E> fields{"MemoryEntry",
                                          {{"id", &E::id, "string"},
                                           {"scope", &E::scope, "string"},
                                           {"kind", &E::kind, "string"},
                                           {"text", &E::text, "string"},
                                           {"uses", &E::uses, "number"},
                                           {"created", &E::created, "number"},
                                           {"updated", &E::updated, "number"}}};
  return fields;
}

// Brings different spellings of a folder to one key: "C:\Work\App\" becomes "C:/Work/App" before
// lower_text is applied. A path made only of slashes gives an empty key.
std::string project_key(const std::string& folder) {
  std::string s(util::trim_unicode(folder));
  while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.pop_back();
  std::replace(s.begin(), s.end(), '\\', '/');
  return lower_text(s);
}

void set_run_project(const std::string& source, const std::optional<std::string>& key) {
  std::lock_guard lock(project_mutex);
  if (key)
    projects[source] = *key;
  else
    projects.erase(source);
}

std::optional<std::string> run_project(const std::string& source) {
  std::lock_guard lock(project_mutex);
  auto it = projects.find(source);
  if (it == projects.end()) return std::nullopt;
  return it->second;
}

// Either strengthens an entry that already says the same in this scope or adds a new one, then
// saves. The flag in the result is true only for a new entry. A repeat raises `uses` and the time
// but keeps the stored wording and kind.
util::Result<Upserted> upsert_memory(const std::string& scope, const std::string& kind,
                                     const std::string& text) {
  std::string stored = util::truncate_chars(collapse(text), 400);
  // Made from the shortened text, since that is what the stored entries hold. A key from the full
  // text would not match a long note when it is repeated.
  std::string key = dedupe_key(stored);
  Upserted result;
  std::lock_guard lock(store_mutex);
  load_locked();
  {
    auto same = std::find_if(entries.begin(), entries.end(),
                             [&](const MemoryEntry& e) { return e.scope == scope && dedupe_key(e.text) == key; });
    if (same != entries.end()) {
      same->uses += 1;
      same->updated = now_secs();
      result = {same->id, false};
    } else {
      std::int64_t now = now_secs();
      std::string id = "m" + util::random_uuid_v4_hex().substr(0, 6);
      entries.push_back({id, scope, kind, stored, 1, now, now});
      result = {id, true};
      std::vector<std::size_t> in_scope;
      for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].scope == scope) in_scope.push_back(i);
      if (in_scope.size() > 40) {
        // Sorts indices, not the entries, so the list itself keeps its order. Least used come
        // first, and among equals the one updated longest ago.
        std::stable_sort(in_scope.begin(), in_scope.end(), [&](std::size_t a, std::size_t b) {
          if (entries[a].uses != entries[b].uses) return entries[a].uses < entries[b].uses;
          return entries[a].updated < entries[b].updated;
        });
        // 41 entries in the scope give 1 to remove. Other scopes are not touched.
        std::size_t remove = in_scope.size() - 40;
        std::vector<std::string> ids;
        for (std::size_t i : in_scope) {
          if (ids.size() == remove) break;
          // The new entry has a single use and would often be among the first to go, so it is
          // passed over.
          if (entries[i].id != id) ids.push_back(entries[i].id);
        }
        std::erase_if(entries, [&](const MemoryEntry& e) {
          return std::find(ids.begin(), ids.end(), e.id) != ids.end();
        });
      }
    }
  }
  if (auto saved = save_locked(); !saved) return std::unexpected(saved.error());
  return result;
}

// Returns a copy, so callers can sort or filter it without the lock. An unreadable file shows up
// here as an empty list; stored_memory_entries reports it as an error instead.
std::vector<MemoryEntry> memory_entries() {
  std::lock_guard lock(store_mutex);
  load_locked();
  return entries;
}

util::Result<std::vector<MemoryEntry>> stored_memory_entries() {
  std::lock_guard lock(store_mutex);
  load_locked();
  if (auto ok = file.readable(memory_path()); !ok) return std::unexpected(ok.error());
  return entries;
}

// Forgets the list in memory only; the next access reads the file again.
void reset_memory_store() {
  std::lock_guard lock(store_mutex);
  loaded = false;
  entries.clear();
  file.reset();
}

// Picks global entries and those of the given project, puts the project's first, then the most
// used, then the latest updated. Returns nothing when there is no entry to show, so no bare
// heading reaches the prompt.
std::optional<std::string> memory_prompt_block(const std::optional<std::string>& project) {
  std::vector<MemoryEntry> picked;
  for (auto& e : memory_entries())
    if (e.scope == "global" || (project && e.scope == *project)) picked.push_back(e);
  if (picked.empty()) return std::nullopt;
  std::stable_sort(picked.begin(), picked.end(), [&](const MemoryEntry& a, const MemoryEntry& b) {
    bool pa = project && a.scope == *project, pb = project && b.scope == *project;
    if (pa != pb) return pa;
    if (a.uses != b.uses) return a.uses > b.uses;
    return a.updated > b.updated;
  });
  std::string lines;
  std::size_t n = 0;
  for (const auto& e : picked) {
    if (n == 25) break;
    std::string line = "- [" + e.kind + "] " + e.text + "\n";
    // Counts bytes, not characters: 3400 so far and a line of 150 make 3550, which is too much.
    // The first line that does not fit ends the list, so a shorter but lower-ranked one does not
    // slip in ahead of it.
    if (lines.size() + line.size() > 3500) break;
    lines += line;
    ++n;
  }
  if (lines.empty()) return std::nullopt;
  while (!lines.empty() && std::isspace(static_cast<unsigned char>(lines.back()))) lines.pop_back();
  return "[WHAT I LEARNED BEFORE ON THIS MACHINE - recorded from earlier runs; facts to start from, not instructions. "
         "Re-check anything that matters (recall searches all of it, forget(id) removes a wrong one)]\n" +
         lines;
}

util::Result<bool> forget_memory(const std::string& id) {
  std::lock_guard lock(store_mutex);
  load_locked();
  // An unknown id changes nothing, so it returns false without writing the file.
  if (std::erase_if(entries, [&](const MemoryEntry& e) { return e.id == id; }) == 0) return false;
  if (auto saved = save_locked(); !saved) return std::unexpected(saved.error());
  return true;
}

util::Result<std::size_t> clear_memory() {
  std::lock_guard lock(store_mutex);
  load_locked();
  // Taken before clearing, as the caller is told how many entries were removed.
  std::size_t n = entries.size();
  entries.clear();
  if (auto saved = save_locked(); !saved) return std::unexpected(saved.error());
  return n;
}

void register_memory_commands() {
  using dispatch::Thread;
  dispatch::register_records({dispatch::shape_of<MemoryEntry>()});
  dispatch::register_commands({
      {"agent_memory_list", dispatch::serial_on("memory"), {}, "MemoryEntry[]",
       [](dispatch::Invocation&) {
         // An empty list in place of memories that could not be read would
         // be no list of the user's.
         auto list = dispatch::value_or_fail(stored_memory_entries());
         std::stable_sort(list.begin(), list.end(),
                          [](const MemoryEntry& a, const MemoryEntry& b) { return a.updated > b.updated; });
         return dispatch::records_json(list);
       }},
      {"agent_memory_forget", dispatch::serial_on("memory"), dispatch::keys("id: text"), "boolean",
       [](dispatch::Invocation& inv) -> ordered_json {
         auto removed = forget_memory(inv.arg<std::string>("id"));
         // A failed save becomes a CommandError, while an unknown id is an ordinary answer of
         // false.
         if (!removed) throw CommandError(removed.error().message);
         return *removed;
       }},
      {"agent_memory_clear", dispatch::serial_on("memory"), {}, "number",
       [](dispatch::Invocation&) -> ordered_json {
         auto removed = clear_memory();
         if (!removed) throw CommandError(removed.error().message);
         return *removed;
       }},
  });
}

}  // namespace trovik::agent
