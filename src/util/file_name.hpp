#pragma once
// What a path's name says about the file.
#include <string>
#include <string_view>

namespace trovik::util {

// The part of the last component after its last dot, fully Unicode
// lower-cased: "" for none (".bashrc", "notes") and for a name ending in a dot.
std::string lowercase_extension(std::string_view path);

}  // namespace trovik::util
