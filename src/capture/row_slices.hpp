#pragma once
// Splits the rows of a full-screen picture over a few threads: converting
// and resampling millions of pixels is most of a screenshot's time.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace trovik::capture {

// Runs `body(first, last)` over [0, rows); small jobs stay on this thread.
template <class Body>
void for_row_slices(std::uint32_t rows, std::size_t bytes, const Body& body) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned slices = bytes < (std::size_t{1} << 20) ? 1u : std::min({cores, 4u, std::max(1u, rows)});
  if (slices == 1) return body(0u, rows);
  std::vector<std::thread> helpers;
  const std::uint32_t step = (rows + slices - 1) / slices;
  for (unsigned i = 1; i < slices; ++i) {
    std::uint32_t first = std::min(rows, i * step), last = std::min(rows, first + step);
    helpers.emplace_back([&body, first, last] { body(first, last); });
  }
  body(0u, std::min(rows, step));
  for (auto& t : helpers) t.join();
}

}  // namespace trovik::capture
