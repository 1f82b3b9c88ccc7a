#pragma once
// The readable text of an office document (Word, PowerPoint, spreadsheets),
// chosen by the file's extension.
#include <string>
#include <variant>

namespace trovik::documents {

struct ExtractError {
  std::string message;
};

constexpr std::size_t kExtractCap = 199999;

// Text above the cap is cut and marked.
std::variant<std::string, ExtractError> extract_text(const std::string& path);

}  // namespace trovik::documents
