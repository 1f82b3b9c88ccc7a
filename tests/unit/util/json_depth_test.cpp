// JSON from peers: a text nested past the limit reads as invalid in both
// readers, however deep it goes, and everything else reads as usual.
#include <gtest/gtest.h>

#include "util/json_depth.hpp"
#include "util/json_fast.hpp"

namespace trovik::util {
namespace {

std::string arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A depth of 2 gives {"a":{"a":1}}; the innermost value is a number, so it adds no level.
std::string objects(std::size_t depth) {
  std::string out;
  for (std::size_t i = 0; i < depth; ++i) out += R"({"a":)";
  out += "1";
  out += std::string(depth, '}');
  return out;
}

// Holds n elements but is only two levels deep: flat(3) is [0,[0],[0]]. A depth counter that did
// not go down at each closing bracket would soon pass the limit here.
std::string flat(std::size_t n) {
  std::string out = "[0";
  for (std::size_t i = 1; i < n; ++i) out += ",[0]";
  return out + "]";
}

// One verdict per text, which all the readers must share.
struct Case {
  std::string what, text;
  bool valid;
};

// The limit itself, 64, is accepted and 65 is not. In the wide value the outer array is one level,
// so the 64 arrays inside it reach 65. Numbers have a limit as well: one that does not fit a
// double makes the whole text invalid, while the largest double still passes.
std::vector<Case> cases() {
  return {
      {"64 arrays", arrays(64), true},
      {"65 arrays", arrays(65), false},
      {"64 objects", objects(64), true},
      {"65 objects", objects(65), false},
      {"100,000 arrays", arrays(100000), false},
      {"480,000 arrays", arrays(480000), false},
      {"deep inside a wide value", "[1,{\"b\":[2]}," + arrays(64) + "]", false},
      {"a long flat array", flat(100000), true},
      {"a repeated key", R"({"k":1,"k":2})", true},
      {"invalid UTF-8", "\"\xff\"", false},
      {"trailing text", "[] x", false},
      {"empty", "", false},
      {"1e999999", "1e999999", false},
      {"-1e999999", "[-1e999999]", false},
      {"a 400-digit number", "{\"n\":" + std::string(400, '9') + "}", false},
      {"the largest double", "1.7976931348623157e308", true},
  };
}

TEST(BoundedJson, NestingPastTheLimitIsInvalidInEveryReader) {
  // One reader serves all the cases, so a rejected text must not spoil the parse that follows.
  JsonReader reader;
  for (const auto& c : cases()) {
    EXPECT_EQ(!parse_bounded_json(c.text).is_discarded(), c.valid) << c.what;
    EXPECT_EQ(!parse_bounded_json<nlohmann::ordered_json>(c.text).is_discarded(), c.valid) << c.what;
    // The reader wants kJsonPadding bytes it may touch after the text. The view therefore ends
    // where the text does, while the second argument gives the size of the whole buffer: for "[]"
    // that is 2 characters in a buffer of 2 + kJsonPadding.
    std::string padded = c.text + std::string(kJsonPadding, ' ');
    EXPECT_EQ(reader.parse(std::string_view(padded).substr(0, c.text.size()), padded.size()).has_value(), c.valid)
        << c.what;
  }
}

TEST(BoundedJson, AValidTextReadsAsTheLibraryReadsItAndAFaultIsDescribed) {
  // Where a key is repeated the library keeps the last value, so "k" has to read as "last".
  const std::string text = R"({"id":[1,{"x":null}],"k":1,"k":"last"})";
  EXPECT_EQ(parse_bounded_json(text), nlohmann::json::parse(text));
  std::string fault;
  EXPECT_TRUE(parse_bounded_json(arrays(65), &fault).is_discarded());
  EXPECT_EQ(fault, "nested deeper than 64 arrays and objects");
  EXPECT_TRUE(parse_bounded_json("{", &fault).is_discarded());
  // Only a piece of the library's message is compared, which leaves the rest of its wording free.
  EXPECT_NE(fault.find("parse error"), std::string::npos) << fault;
}

// Which fault it was, and a description short enough to show or log even
// when the library quotes a number of 900,000 digits.
TEST(BoundedJson, AFaultSaysWhetherTheTextWasPastTheLimitsAndIsCut) {
  // NotJson stands for text that breaks the grammar or the encoding, PastLimits for text that is
  // well formed but too deep or has a number no double can hold.
  struct Case {
    const char* what;
    std::string text;
    JsonFault fault;
  } cases[] = {
      {"valid", "[1]", JsonFault::None},
      {"unfinished", "{", JsonFault::NotJson},
      {"invalid UTF-8", "\"\xff\"", JsonFault::NotJson},
      {"too deep", arrays(65), JsonFault::PastLimits},
      {"900,000 digits", "1" + std::string(900000, '0'), JsonFault::PastLimits},
      {"an exponent past any double", "[0.5e999999]", JsonFault::PastLimits},
  };
  for (const auto& c : cases) {
    std::string error;
    JsonFault fault = JsonFault::None;
    auto value = parse_bounded_json<nlohmann::ordered_json>(c.text, &error, &fault);
    EXPECT_EQ(fault, c.fault) << c.what;
    EXPECT_EQ(value.is_discarded(), c.fault != JsonFault::None) << c.what;
    // size() counts bytes, and the bound holds for every case, so a quoted number cannot fill the
    // description with its digits.
    EXPECT_LE(error.size(), kJsonFaultChars + 3) << c.what;
  }
  std::string error;
  (void)parse_bounded_json("1" + std::string(900000, '0'), &error);
  // A prefix test: the digits go on after "10000" until the description is cut.
  EXPECT_EQ(error.rfind("[json.exception.out_of_range.406] number overflow parsing '10000", 0), 0u) << error;
}

}  // namespace
}  // namespace trovik::util
