#pragma once
// What the PDF extractor process may take, and how it answers.
#include <chrono>
#include <cstddef>
#include <sys/resource.h>

namespace trovik::documents {

inline constexpr std::chrono::milliseconds kPdfTimeLimit{30000};
inline constexpr rlim_t kPdfAddressSpace = rlim_t{2} << 30;  // 2 GiB
// Far more than any caller keeps (the text is cut at 200,000 bytes).
inline constexpr std::size_t kPdfOutputCap = std::size_t{16} << 20;
inline constexpr int kPdfCannotOpen = 3;

}  // namespace trovik::documents
