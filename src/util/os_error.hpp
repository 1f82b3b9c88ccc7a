#pragma once
#include <string>

namespace trovik::util {

// "{description} (os error {number})", the form every failure text that
// comes from the operating system takes.
std::string os_error_text(int err);

}  // namespace trovik::util
