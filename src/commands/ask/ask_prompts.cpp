/*
 * Builds the text that goes with a question asked at the pointer: a header with application,
 * window and position, then the context at hand, then the question or a default request. A context
 * part that is missing takes its label with it, so the prompt has no empty sections. The functions
 * work on their arguments alone and share no state.
 */
#include "commands/ask/ask_prompts.hpp"


#include "util/text.hpp"

namespace trovik::ask {
namespace {

bool blank(std::string_view text) { return !util::has_non_space(text); }

void append_folder(std::string& out, const std::optional<FolderListing>& folder) {
  if (folder) out += "\n\n" + format_folder_listing(*folder);
}

}  // namespace

std::string format_folder_listing(const FolderListing& listing) {
  std::string out = "[FOLDER CONTENTS - real directory listing, not a guess]\nPath: " + listing.path + "\n";
  if (!listing.detected.empty()) {
    out += "Detected: ";
    // The separator goes before each item but the first, so two items give "a, b" with no trailing
    // comma.
    for (std::size_t i = 0; i < listing.detected.size(); ++i) out += (i ? ", " : "") + listing.detected[i];
    out += "\n";
  }
  // With 120 items in all and 50 listed the line reads "120 items total (showing first 50):"; with
  // 3 of 3 it reads "3 items:".
  if (listing.total > listing.entries.size())
    out += std::to_string(listing.total) + " items total (showing first " + std::to_string(listing.entries.size()) +
           "):\n";
  else
    out += std::to_string(listing.total) + " items:\n";
  for (const auto& e : listing.entries) out += "- " + e.name + (e.is_dir ? "/" : "") + "\n";
  return out;
}

std::optional<FolderListing> probe_folder_at(std::int32_t, std::int32_t) { return std::nullopt; }

// The position moves on before the test, so each text is looked at once. After the last one,
// further calls keep returning nothing.
std::optional<std::string> FirstNonBlank::operator()() {
  while (next_ < texts_.size()) {
    const auto& text = texts_[next_++];
    if (!blank(text)) return text;
  }
  return std::nullopt;
}

namespace {

// Ends without a newline; each part appended later brings its own.
std::string header(const char* title, const std::string& app, const std::string& window, std::int32_t x,
                   std::int32_t y) {
  return std::string(title) + "\nApplication: " + app + "\nWindow: " + window + "\nCursor position: (" +
         std::to_string(x) + ", " + std::to_string(y) + ")";
}

}  // namespace

std::string hover_prompt(const HoverQuestion& q, const std::optional<FolderListing>& folder) {
  std::string out = header("[ZUVAVEZ HOVER CONTEXT]", q.app_name, q.window_title, q.x, q.y);
  if (q.element_text && !blank(*q.element_text)) out += "\nHovered element: " + *q.element_text;
  append_folder(out, folder);
  if (q.extra_context && !blank(*q.extra_context)) out += "\n\n[ATTACHED BY THE USER]\n" + *q.extra_context;
  // A blank question is treated like an absent one and gets the default request below.
  if (q.question && !blank(*q.question))
    return out + "\n\nThe user is hovering over this on their screen and asks: " + *q.question;
  return out +
         "\n\nBriefly explain what the user is hovering over in this screenshot. Be concise and helpful - a few "
         "sentences, no preamble.";
}

std::string analysis_prompt(const AnalysisInput& in, const std::optional<FolderListing>& folder) {
  std::string out = header("[ZUVAVEZ CONTEXT]", in.process, in.title, in.x, in.y);
  // A named array, because FirstNonBlank only refers to the texts while the loop runs.
  const std::string parts[] = {in.element_role, in.element_name, in.element_value};
  FirstNonBlank next(parts);
  // Role "button", an empty name and value "Save" give "button · Save": the blank part adds no
  // separator.
  std::string element;
  while (auto part = next()) element += (element.empty() ? "" : " \u00b7 ") + *part;
  if (!element.empty()) out += "\nElement under cursor: " + element;
  append_folder(out, folder);
  if (in.user_question) return out + "\n\nUser question: " + *in.user_question;
  return out +
         "\n\nAnalyze what is shown in this screenshot. Describe what you see and provide helpful information "
         "about it.";
}

}  // namespace trovik::ask
