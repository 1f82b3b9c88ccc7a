#include "util/uuid.hpp"

#include <glib.h>

#include <algorithm>

namespace trovik::util {

std::string random_uuid_v4() {
  gchar* text = g_uuid_string_random();
  std::string out(text);
  g_free(text);
  return out;
}

std::string random_uuid_v4_hex() {
  std::string out = random_uuid_v4();
  std::erase(out, '-');
  return out;
}

}  // namespace trovik::util
