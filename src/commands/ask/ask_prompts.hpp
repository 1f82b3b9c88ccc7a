/*
 * Declares the inputs of the two pointer prompts and the functions that turn them into text. A
 * caller fills HoverQuestion or AnalysisInput, adds a folder listing if it has one, and gets the
 * finished prompt back.
 */
#pragma once
// The prompts of the questions asked at the pointer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trovik::ask {

struct FolderEntry {
  std::string name;
  bool is_dir = false;
};

struct FolderListing {
  std::string path;
  std::vector<FolderEntry> entries;
  // Joined with commas on one line of the listing; when empty, that line is left out.
  std::vector<std::string> detected;
  // Can exceed the number of entries when the listing was cut short; the text then says how many
  // are shown.
  std::uint64_t total = 0;
};

std::string format_folder_listing(const FolderListing& listing);
// No folder lookup exists here.
std::optional<FolderListing> probe_folder_at(std::int32_t x, std::int32_t y);

// Yields the texts that are not blank, in order.
class FirstNonBlank {
 public:
  explicit FirstNonBlank(std::span<const std::string> texts) : texts_(texts) {}
  std::optional<std::string> operator()();

 private:
  // Not owned: the strings must outlive this object.
  std::span<const std::string> texts_;
  std::size_t next_ = 0;
};

struct HoverQuestion {
  std::optional<std::string> question;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string app_name;
  std::string window_title;
  std::optional<std::string> element_text;
  std::optional<std::string> extra_context;
};
std::string hover_prompt(const HoverQuestion& q, const std::optional<FolderListing>& folder);

struct AnalysisInput {
  std::optional<std::string> user_question;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::string process;
  std::string title;
  std::string element_role;
  std::string element_name;
  std::string element_value;
};
std::string analysis_prompt(const AnalysisInput& in, const std::optional<FolderListing>& folder);

}  // namespace trovik::ask
