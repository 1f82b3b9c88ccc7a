/*
 * Declares what a slide is reduced to and the calls that do it, from a file path, an open package
 * or the XML of a single slide.
 */
#pragma once
// The slides of a PowerPoint presentation: titles, text lines with their
// outline levels, speaker notes and picture counts.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/record.hpp"
#include "documents/zip_archive.hpp"
#include "util/error.hpp"

namespace trovik::documents {

struct SlideLine {
  std::string text;
  // Outline depth from 0 to 8 when filled by parse_slide.
  std::uint32_t level = 0;
};

// What one slide's XML yields by itself; SlidePreview adds the position and the notes, which need
// the package.
struct SlideText {
  std::vector<SlideLine> lines;
  std::optional<std::string> title;
  std::uint32_t images = 0;
};

struct SlidePreview {
  // Counts from 1 in show order, with gaps where a slide could not be read.
  std::size_t number = 0;
  std::optional<std::string> title;
  std::vector<SlideLine> lines;
  std::optional<std::string> notes;
  std::uint32_t images = 0;
};
const dispatch::Fields<SlideLine>& record_fields(const SlideLine*);
const dispatch::Fields<SlidePreview>& record_fields(const SlidePreview*);

inline constexpr const char* kNoSlides = "This doesn't look like a PowerPoint presentation (no slides found).";
inline constexpr std::size_t kSlideLimit = 500;

std::optional<std::uint32_t> slide_entry_number(std::string_view entry_name);
SlideText parse_slide(std::string_view xml);
util::Result<std::vector<SlidePreview>> parse_pptx(const ZipArchive& package);
util::Result<std::vector<SlidePreview>> read_pptx_task(const std::string& path);

}  // namespace trovik::documents
