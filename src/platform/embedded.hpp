#pragma once
#include <string>
#include <string_view>

namespace trovik::platform::embedded {

// The framework script injected into every page (placeholders unfilled).
std::string_view framework_js();

}  // namespace trovik::platform::embedded

namespace trovik::platform {
std::string base64_decode(const std::string& text);
}
