// web_search_many against the same six searches asked one after another, on
// a loopback fake backend whose every search answers after a fixed delay.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "agent/exec/web_exec.hpp"
#include "backend/agent_requests.hpp"
#include "backend/backend_client.hpp"
#include "fake_backend.hpp"

using namespace trovik;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDelayMs = 200;
constexpr int kRounds = 5;

// Runs f kRounds times and returns the middle time; with 5 rounds that is index 2 after sorting,
// so up to two slow outliers do not move it.
template <class F>
double median_ms(F&& f) {
  std::vector<double> times;
  for (int i = 0; i < kRounds; ++i) {
    auto start = Clock::now();
    f();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main() {
  fakes::FakeBackend fake;
  fake.script_json({{"method", "POST"},
                    {"path", "/api/agent/search"},
                    {"delay_ms", kDelayMs},
                    {"body", {{"results", {{{"url", "https://example.org/a"}}}}}},
                    {"times", 0}});
  auto backend = backend::open_backend_client(fake.base_url(), {});
  backend.session_token.set(std::string("bench"));
  // The printed heading and row names say 6 as plain text, so they have to change along with this
  // list.
  std::vector<std::string> queries = {"a", "b", "c", "d", "e", "f"};

  double sequential = median_ms([&] {
    // Each search returns before the next begins, so a round cannot take less than 6 x 200 = 1200
    // ms.
    for (const auto& q : queries) backend::search_web_via_backend(backend, q);
  });
  double batch = median_ms([&] {
    // All six queries go in one call. If they overlapped fully, a round would take little more
    // than 200 ms.
    auto out = agent::exec_web_search_many(backend, {{"queries", queries}});
    // A failure is reported on stderr, but the round's time still counts towards the median.
    if (out.is_error()) std::fprintf(stderr, "web_search_many failed: %s\n", out.text.c_str());
  });
  std::printf("web_search_many, 6 searches of %d ms each (median of %d)\n", kDelayMs, kRounds);
  std::printf("  one after another  %8.1f ms\n", sequential);
  // Below 1 the batch is quicker; complete overlap would come to about 200 / 1200 = 0.17.
  std::printf("  web_search_many    %8.1f ms   ratio %.2f\n", batch, batch / sequential);
  return 0;
}
