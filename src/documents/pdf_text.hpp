#pragma once
// The text of a PDF, read by poppler in a process of its own: a crash or a
// hang inside the library on a hostile file ends that process, not the app.
// The process is this program again (/proc/self/exe), started with a
// dedicated first argument that `main` hands to run_pdf_extractor before
// anything else.
#include <expected>
#include <optional>
#include <string>

namespace trovik::documents {

inline constexpr const char* kPdfTextArgument = "--trovik-pdf-text";

inline constexpr const char* kPdfDamaged = "This PDF could not be read (it may be damaged).";

// The status to exit with when this process was started as the extractor.
std::optional<int> run_pdf_extractor(int argc, char** argv);

// The pages' text in order, or "Could not read this PDF: {}" for a document
// poppler cannot open, or the damaged sentence when the extractor died, ran
// past its limits or answered something else.
std::expected<std::string, std::string> extract_pdf_text(const std::string& path);

}  // namespace trovik::documents
