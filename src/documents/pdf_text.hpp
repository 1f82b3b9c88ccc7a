#pragma once
// The text of a PDF, read by poppler in a process of its own: a crash or a
// hang inside the library on a hostile file ends that process, not the app.
// The process is trovik-pdf-text, built beside the app's executable.
#include <expected>
#include <string>

#include "util/error.hpp"

namespace trovik::documents {

inline constexpr const char* kPdfTextProgram = "trovik-pdf-text";

inline constexpr const char* kPdfDamaged = "This PDF could not be read (it may be damaged).";

// The pages' text in order, or "Could not read this PDF: {}" for a document
// poppler cannot open, or the damaged sentence when the extractor died, ran
// past its limits or answered something else.
util::Result<std::string> extract_pdf_text(const std::string& path);

}  // namespace trovik::documents
