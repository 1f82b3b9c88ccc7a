// Answers written by the fast writer read exactly as nlohmann's dump
// writes them, so pages receive the same values.
#include <gtest/gtest.h>

#include "platform/json_text.hpp"

namespace trovik::platform {
namespace {

using Json = nlohmann::ordered_json;

std::string written(const Json& value) {
  std::string out;
  append_json(out, value);
  return out;
}

TEST(JsonText, WritesWhatNlohmannWrites) {
  Json values[] = {
      nullptr,
      true,
      Json::object(),
      Json::array(),
      -9007199254740993LL,
      18446744073709551615ULL,
      0,
      1.5,
      0.1,
      -1e300,
      std::numeric_limits<double>::quiet_NaN(),  // written as null
      "plain",
      "",
      "quote \" backslash \\ slash / controls \b\f\n\r\t \x01\x1f del \x7f",
      "\xF0\x9F\x98\x80 \xC3\xA9 \xE2\x80\xA8",
      "cut \xC3 lone \x80 overlong \xC0\xAF surrogate \xED\xA0\x80 end",  // invalid UTF-8
      Json::parse(R"({"z":1,"a":[1,{"b\n":"c"},[]],"m":{"k":null}})"),
      Json::array({Json::object({{"name", "entry1"}, {"path", "/tmp/entry1"}, {"is_dir", false}})}),
      Json::binary({1, 2, 3}),
  };
  for (const auto& v : values)
    EXPECT_EQ(written(v), v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)) << v.dump();
}

TEST(JsonText, InvalidKeysAreReplacedAsTheirValuesAre) {
  Json object = Json::object({{"ok \xFF", "v \xFE"}});
  EXPECT_EQ(written(object), object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace
}  // namespace trovik::platform
