#include "util/os_error.hpp"

#include <cstring>

namespace trovik::util {

std::string os_error_text(int err) {
  char buf[256];
  const char* text = ::strerror_r(err, buf, sizeof buf);  // the GNU form, safe on any thread
  return std::string(text) + " (os error " + std::to_string(err) + ")";
}

}  // namespace trovik::util
