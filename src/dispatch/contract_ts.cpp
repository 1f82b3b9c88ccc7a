/*
 * Renders the declared commands, events, records and unions as the text of two TypeScript modules,
 * returned as strings. typescript_contract first gathers the capitalised names its types mention,
 * so that the imports can be written ahead of the interfaces. typescript_records checks the names
 * its records use before it writes anything. Both work on copies of the declaration tables, so
 * these have to be filled before either is called.
 */
#include "dispatch/contract_ts.hpp"

#include <regex>
#include <set>
#include <stdexcept>

namespace trovik::dispatch {
namespace {

// Keys `id` of type string and optional `n` of type number give `{ id: string; n?: number; }`. A
// command without keys gets Record<string, never>, since an empty `{}` would accept nearly any
// value in TypeScript.
std::string args_type(const std::vector<Arg>& args) {
  if (args.empty()) return "Record<string, never>";
  std::string out = "{ ";
  for (const auto& a : args) out += a.key + (a.optional ? "?: " : ": ") + a.ts + "; ";
  return out + "}";
}

// The named types a rendered type uses.
void collect_names(const std::string& text, std::set<std::string>& names) {
  // Built-in types such as string start in lower case and so never match: `Foo[] | null` yields
  // only Foo.
  static const std::regex name("\\b[A-Z][A-Za-z0-9]*\\b");
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) names.insert(it->str());
  // Record is built into TypeScript, so neither module can supply an import for it.
  names.erase("Record");
}

std::string import_line(const std::set<std::string>& names, const char* from) {
  // With no names there is no line at all, rather than an import with empty braces.
  if (names.empty()) return "";
  std::string out = "import type { ";
  bool first = true;
  for (const auto& n : names) {
    out += (first ? "" : ", ") + n;
    first = false;
  }
  return out + " } from '" + from + "';\n";
}

std::set<std::string> generated_names(const std::vector<RecordShape>& records, const std::vector<UnionShape>& unions) {
  std::set<std::string> out;
  for (const auto& r : records) out.insert(r.name);
  for (const auto& u : unions) out.insert(u.name);
  return out;
}

}  // namespace

std::string typescript_contract() {
  const auto rows = declared_commands();
  const auto events = declared_events();
  const auto records = declared_records();
  const auto unions = declared_unions();
  std::string out =
      "// The native command table as the bindings see it: each command's argument\n"
      "// object and result, and each event's payload. Written from the native\n"
      "// declarations; regenerate with `make contract` after changing one.\n";
  std::set<std::string> names;
  for (const auto& row : rows) {
    collect_names(row.result, names);
    for (const auto& a : row.args) collect_names(a.ts, names);
  }
  for (const auto& e : events) collect_names(e.payload, names);
  auto generated = generated_names(records, unions);
  std::set<std::string> from_records, by_hand;
  // The conditional yields a reference to one of the two sets, so the insert lands in that set and
  // not in a copy.
  for (const auto& n : names) (generated.contains(n) ? from_records : by_hand).insert(n);
  out += import_line(from_records, "./records");
  out += import_line(by_hand, "./types");
  out += "\nexport interface CommandArgs {\n";
  for (const auto& row : rows) out += "  " + row.name + ": " + args_type(row.args) + ";\n";
  out += "}\n\nexport interface CommandResults {\n";
  for (const auto& row : rows) out += "  " + row.name + ": " + row.result + ";\n";
  out += "}\n\nexport interface EventPayloads {\n";
  // The quotes let an event name hold a hyphen, as in meeting-level, which a bare key could not.
  for (const auto& e : events) out += "  '" + e.name + "': " + e.payload + ";\n";
  out += "}\n";
  return out;
}

std::string typescript_records() {
  const auto records = declared_records();
  const auto unions = declared_unions();
  std::string out =
      "// The records and literal unions as the native side writes them. Written\n"
      "// from the native field lists; regenerate with `make contract` after\n"
      "// changing one.\n";
  auto generated = generated_names(records, unions);
  for (const auto& r : records) {
    // A fresh set per record lets the error say which record uses the unknown name.
    std::set<std::string> names;
    for (const auto& k : r.keys) collect_names(k.ts, names);
    for (const auto& n : names)
      if (!generated.contains(n)) throw std::logic_error("record " + r.name + " names " + n + ", which is no record");
  }
  for (const auto& u : unions) {
    out += "\nexport type " + u.name + " =";
    // Only the values after the first are preceded by a bar: a and b give ` 'a' | 'b'`.
    for (std::size_t i = 0; i < u.values.size(); ++i) out += (i ? " | '" : " '") + u.values[i] + "'";
    out += ";\n";
  }
  for (const auto& r : records) {
    out += "\n";
    if (!r.note.empty()) out += "// " + r.note + "\n";
    out += "export interface " + r.name + " {\n";
    for (const auto& k : r.keys) {
      if (!k.note.empty()) out += "  // " + k.note + "\n";
      out += "  " + k.key + (k.optional ? "?: " : ": ") + k.ts + ";\n";
    }
    out += "}\n";
  }
  return out;
}

}  // namespace trovik::dispatch
