// What the page is told of a native value comes from its C++ type: the
// member types' TypeScript, the literal unions, and the events' payloads.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/contract_ts.hpp"
#include "dispatch/events.hpp"
#include "dispatch/record.hpp"

namespace trovik {
namespace {

inline constexpr dispatch::Union kTone{"TTone", "low", "high"};

struct Note {
  std::string tone;
  std::optional<std::string> after;
};
const dispatch::Fields<Note>& record_fields(const Note*) {
  static const dispatch::Fields<Note> f{
      "TNote",
      {{"tone", &Note::tone, dispatch::literal(kTone)}, {"after", &Note::after, dispatch::literal_or_empty(kTone)}}};
  return f;
}

struct Sheet {
  std::vector<Note> notes;
  std::optional<Note> first;
};
const dispatch::Fields<Sheet>& record_fields(const Sheet*) {
  static const dispatch::Fields<Sheet> f{"TSheet", {{"notes", &Sheet::notes}, {"first", &Sheet::first}}};
  return f;
}

// A shape the page writes by hand (an object, or the tuple [w, h]), read
// whole by its own reader.
struct Box {
  std::uint32_t w = 0, h = 0;
};
std::string_view ts_name(const Box*) { return "TBox"; }

}  // namespace

template <>
std::vector<Box> dispatch::read_value<std::vector<Box>>(const nlohmann::json& v) {
  std::vector<Box> out;
  for (const auto& item : v)
    out.push_back(item.is_array() ? Box{item[0].get<std::uint32_t>(), item[1].get<std::uint32_t>()}
                                  : Box{item.at("w").get<std::uint32_t>(), item.at("h").get<std::uint32_t>()});
  return out;
}
template <>
inline constexpr bool dispatch::kReadByValue<std::vector<Box>> = true;

namespace {

struct Boxes {
  std::vector<Box> boxes;
};
const dispatch::Fields<Boxes>& record_fields(const Boxes*) {
  static const dispatch::Fields<Boxes> f{"TBoxesArgs", {{"boxes", &Boxes::boxes}}};
  return f;
}

inline const dispatch::Event<Sheet> kSheetEvent{"t-sheet"};
inline const dispatch::Event<void> kNudgeEvent{"t-nudge"};

TEST(ContractTypes, AMembersTypeOnThePageIsItsCppType) {
  const dispatch::Literal tone = dispatch::literal(kTone), tone_or_empty = dispatch::literal_or_empty(kTone);
  const std::pair<std::string, const char*> cases[] = {
      {dispatch::ts_type_of<std::string>(), "string"},
      {dispatch::ts_type_of<const char*>(), "string"},
      {dispatch::ts_type_of<bool>(), "boolean"},
      {dispatch::ts_type_of<std::int32_t>(), "number"},
      {dispatch::ts_type_of<std::uint64_t>(), "number"},
      {dispatch::ts_type_of<float>(), "number"},
      {dispatch::ts_type_of<std::optional<std::int64_t>>(), "number | null"},
      {dispatch::ts_type_of<std::vector<std::string>>(), "string[]"},
      {dispatch::ts_type_of<std::vector<std::vector<std::string>>>(), "string[][]"},
      {dispatch::ts_type_of<std::vector<std::optional<std::string>>>(), "(string | null)[]"},
      {dispatch::ts_type_of<std::optional<std::array<std::int32_t, 2>>>(), "[number, number] | null"},
      {dispatch::ts_type_of<std::map<std::string, bool>>(), "Record<string, boolean>"},
      {dispatch::ts_type_of<nlohmann::json>(), "unknown"},
      {dispatch::ts_type_of<void>(), "null"},
      {dispatch::ts_type_of<dispatch::Never>(), "never"},
      {dispatch::ts_type_of<Sheet>(), "TSheet"},
      {dispatch::ts_type_of<std::optional<std::vector<Note>>>(), "TNote[] | null"},
      {dispatch::ts_type_of<std::string>(&tone), "TTone"},
      {dispatch::ts_type_of<std::optional<std::string>>(&tone), "TTone | null"},
      {dispatch::ts_type_of<std::vector<std::string>>(&tone_or_empty), "(TTone | '')[]"},
  };
  for (const auto& [rendered, expected] : cases) EXPECT_EQ(rendered, expected);
}

TEST(ContractTypes, AHandWrittenTypeIsNamedAndReadByItsOwnReader) {
  const auto& field = dispatch::fields_of<Boxes>().fields.at(0);
  EXPECT_EQ(field.ts, "TBox[]");
  ASSERT_TRUE(field.read);
  Boxes read;
  field.read(read, nlohmann::json::parse(R"([{"w": 3, "h": 4}, [5, 6]])"), {});
  ASSERT_EQ(read.boxes.size(), 2u);
  EXPECT_EQ(read.boxes[1].h, 6u);
}

// A record names its unions itself, and a record names the records inside
// it: registering what a type names brings in all of them, each once.
TEST(ContractTypes, ARecordBringsTheRecordsAndUnionsItNames) {
  auto named = dispatch::records_named_by<std::vector<Sheet>>();
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].name, "TSheet");
  EXPECT_EQ(named[1].name, "TNote");
  EXPECT_TRUE(named[0].unions.empty());
  ASSERT_EQ(named[1].unions.size(), 1u);
  EXPECT_EQ(named[1].unions[0], (dispatch::UnionShape{"TTone", {"low", "high"}}));
  dispatch::register_records(named);
  dispatch::register_records(named);  // the same shapes again are taken once
  auto changed = named[1];
  changed.keys.pop_back();
  EXPECT_THROW(dispatch::register_records({changed}), std::logic_error) << "another record under a described name";
}

TEST(ContractTypes, TheRecordsFileDeclaresTheUnionsAndImportsNothing) {
  dispatch::register_records(dispatch::records_named_by<Sheet>());
  auto text = dispatch::typescript_records();
  EXPECT_NE(text.find("\nexport type TTone = 'low' | 'high';\n"), std::string::npos) << text;
  EXPECT_NE(text.find("export interface TNote {\n  tone: TTone;\n  after: TTone | '' | null;\n}\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("import"), std::string::npos) << text;
}

// A descriptor is the event's one declaration: its name and payload reach
// the contract, and what it sends is the payload's record.
TEST(ContractEvents, ADescriptorDeclaresItsNameAndPayload) {
  auto events = dispatch::declared_events();
  auto declared = [&](const std::string& name) -> std::string {
    for (const auto& e : events)
      if (e.name == name) return e.payload;
    return "(not declared)";
  };
  EXPECT_EQ(declared("t-sheet"), "TSheet");
  EXPECT_EQ(declared("t-nudge"), "null");
  bool has_note = false;
  for (const auto& r : dispatch::declared_records()) has_note = has_note || r.name == "TNote";
  EXPECT_TRUE(has_note) << "the records a payload names are declared with it";

  std::vector<std::pair<std::string, std::string>> sent;
  auto sink = [&](const std::string& name, const nlohmann::ordered_json& payload) {
    sent.emplace_back(name, payload.dump());
  };
  dispatch::emit(sink, kSheetEvent, Sheet{{{"low", std::nullopt}}, Note{"high", ""}});
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, std::string>>{
                      {"t-sheet", R"({"notes":[{"tone":"low","after":null}],"first":{"tone":"high","after":""}})"}}));
}

}  // namespace
}  // namespace trovik
