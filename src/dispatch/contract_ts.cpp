#include "dispatch/contract_ts.hpp"

#include <regex>
#include <set>

namespace trovik::dispatch {
namespace {

std::string ts_type(const Arg& a) {
  switch (a.type) {
    case ArgType::Text: return "string";
    case ArgType::Boolean: return "boolean";
    case ArgType::I32:
    case ArgType::I64:
    case ArgType::U32:
    case ArgType::U16:
    case ArgType::F64: return "number";
    case ArgType::Texts: return "string[]";
    case ArgType::Json: return "unknown";
    case ArgType::Record: return a.record;
  }
  return "unknown";
}

std::string args_type(const std::vector<Arg>& args) {
  if (args.empty()) return "Record<string, never>";
  std::string out = "{ ";
  for (const auto& a : args) {
    out += a.key + (a.optional ? "?: " + ts_type(a) + " | null; " : ": " + ts_type(a) + "; ");
  }
  return out + "}";
}

// The named types the declarations use, imported from the interface's types.
void collect_names(const std::string& text, std::set<std::string>& names) {
  static const std::regex name("\\b[A-Z][A-Za-z0-9]*\\b");
  for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) names.insert(it->str());
}

std::set<std::string> named_types(const std::vector<CommandRow>& rows, const std::vector<EventRow>& events) {
  std::set<std::string> names;
  auto collect = [&](const std::string& text) { collect_names(text, names); };
  for (const auto& row : rows) {
    collect(row.result);
    for (const auto& a : row.args) collect(a.record);
  }
  for (const auto& e : events) collect(e.payload);
  names.erase("Record");
  return names;
}

std::string import_line(const std::set<std::string>& names) {
  if (names.empty()) return "";
  std::string out = "import type { ";
  bool first = true;
  for (const auto& n : names) {
    out += (first ? "" : ", ") + n;
    first = false;
  }
  return out + " } from './types';\n";
}

}  // namespace

std::string render_typescript_contract(const std::vector<CommandRow>& rows, const std::vector<EventRow>& events) {
  std::string out =
      "// The native command table as the bindings see it: each command's argument\n"
      "// object and result, and each event's payload. Written from the native\n"
      "// declarations; regenerate with `make contract` after changing one.\n";
  out += import_line(named_types(rows, events));
  out += "\nexport interface CommandArgs {\n";
  for (const auto& row : rows) out += "  " + row.name + ": " + args_type(row.args) + ";\n";
  out += "}\n\nexport interface CommandResults {\n";
  for (const auto& row : rows) out += "  " + row.name + ": " + row.result + ";\n";
  out += "}\n\nexport interface EventPayloads {\n";
  for (const auto& e : events) out += "  '" + e.name + "': " + e.payload + ";\n";
  out += "}\n";
  return out;
}

std::string render_typescript_records(const std::vector<RecordShape>& records) {
  std::string out =
      "// The result records as the native side writes them. Written from the\n"
      "// native field lists; regenerate with `make contract` after changing one.\n";
  std::set<std::string> names;
  for (const auto& r : records)
    for (const auto& k : r.keys) collect_names(k.ts, names);
  for (const auto& r : records) names.erase(r.name);
  names.erase("Record");
  out += import_line(names);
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
