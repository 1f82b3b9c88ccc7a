// Ids drawn from the system's random source keep their text forms.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "util/random.hpp"
#include "util/uuid.hpp"

namespace trovik::util {
namespace {

TEST(RandomIds, KeepTheirFormsAndDoNotRepeat) {
  // The fixed 4 is the UUID's version, and the digit from 89ab carries its variant bits.
  const std::regex hyphenated("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // The same 32 digits without hyphens: 12 + 1 + 3 + 1 + 15.
  const std::regex plain("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  const std::regex hex64("[0-9a-f]{64}");
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    // random_hex counts bytes, so 32 of them give 64 digits.
    std::string a = random_uuid_v4(), b = random_uuid_v4_hex(), c = random_hex(32);
    EXPECT_TRUE(std::regex_match(a, hyphenated)) << a;
    EXPECT_TRUE(std::regex_match(b, plain)) << b;
    EXPECT_TRUE(std::regex_match(c, hex64)) << c;
    seen.insert(a);
    seen.insert(b);
    seen.insert(c);
  }
  // 200 rounds of three ids; a single repeat would make the set smaller.
  EXPECT_EQ(seen.size(), 600u);
}

}  // namespace
}  // namespace trovik::util
