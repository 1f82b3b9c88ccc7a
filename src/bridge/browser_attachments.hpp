#pragma once
// Files the browser sends inside a text, saved before the text reaches an
// agent.
#include <string>

#include "nolari_files/browser_files.hpp"

namespace trovik::bridge {

// Every file block saved (into the run's working folder when it names one
// that exists, else <documents>/Nolari) and replaced by its note; the raw
// blocks go to the run, whose final answer carries those it lacks.
std::string save_browser_attachments(const std::string& source, const nolari_files::BrowserText& text);

}  // namespace trovik::bridge
