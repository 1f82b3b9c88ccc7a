#pragma once
// Answers as JSON text, the way nlohmann's dump writes them (no indent,
// UTF-8 kept, invalid UTF-8 replaced), in a fraction of its time: long
// answers (a folder of 20,000 entries) are mostly runs of plain text.
#include <nlohmann/json.hpp>
#include <string>

namespace trovik::platform {

void append_json(std::string& out, const nlohmann::ordered_json& value);
// One text as a JSON string.
void append_json_string(std::string& out, const std::string& text);

}  // namespace trovik::platform
