#pragma once
// create_document: Markdown into a real Word package, written in one go.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "agent/tool_base/outcome.hpp"
#include "util/error.hpp"

namespace trovik::agent {

std::string docx_escape(std::string_view text);
// The runs of one line of inline Markdown (bold, italic, code spans).
std::string docx_inline_runs(std::string_view text);
// The body of word/document.xml, line by line.
std::string docx_body(std::string_view markdown);
// The five-part package around a body, as ZIP bytes.
util::Result<std::string> docx_package(const std::string& body);

ToolOutcome exec_create_document(const nlohmann::json& args);

}  // namespace trovik::agent
