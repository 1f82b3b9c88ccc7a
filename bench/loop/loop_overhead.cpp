// The agent loop's own cost per step (history upkeep, body building,
// coercion, guard, checkpoint write) against a model that answers at once:
// the fake backend on loopback. Histories of 10, 100 and 1,000 entries are
// built directly; each run is one tool step and one final answer.
//
// Prints the median cost per step for each size and, against the 10-entry
// run of the same process, how the cost grew relative to the history
// (1.00 = linear; below 1 grows slower than the history).
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "agent/drive/step_loop.hpp"
#include "agent/guard/guard_config.hpp"
#include "agent/memory.hpp"
#include "agent/run_registry.hpp"
#include "agent/tools/catalogue.hpp"
#include "backend/backend_client.hpp"
#include "fake_backend.hpp"

using namespace trovik;
using namespace trovik::agent;
using nlohmann::json;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

History history_of(std::size_t entries) {
  History h = {{{"role", "user"}, {"parts", {{{"text", "[TASK]\ncheck the service"}}}}}};
  const std::string result(400, 'r');
  for (std::size_t i = 1; i < entries; ++i) {
    if (i % 2)
      h.push_back({{"role", "model"},
                   {"parts", {{{"functionCall", {{"name", "recall"}, {"args", {{"query", "q" + std::to_string(i)}}}}}}}}});
    else
      h.push_back({{"role", "user"},
                   {"parts", {{{"functionResponse", {{"name", "recall"}, {"response", {{"memories", result}}}}}}}}});
  }
  return h;
}

double median_step_ms(fakes::FakeBackend& fake, const backend::BackendClient& client, std::size_t entries, int reps) {
  const History prepared = history_of(entries);
  std::vector<double> samples;
  for (int r = 0; r < reps; ++r) {
    fake.reset();
    fake.script_json(json::array(
        {{{"method", "POST"}, {"path", "/api/agent/step"}, {"status", 200},
          {"body", {{"parts", {{{"functionCall", {{"name", "recall"}, {"args", {{"query", "port"}}}}}}}}}}},
         {{"method", "POST"}, {"path", "/api/agent/step"}, {"status", 200},
          {"body", {{"parts", {{{"text", "The service is up."}}}}}}}}));
    History history = prepared;
    RunLedger ledger;
    LoopInput in;
    in.backend = &client;
    in.source = "bench";
    in.task = "check the service";
    in.full.system = "system";
    in.full.tools = tool_declarations();
    for (const auto& d : in.full.tools) in.full.tool_names.push_back(d["name"]);
    in.history = &history;
    in.ledger = &ledger;
    register_run(in.source);
    auto start = std::chrono::steady_clock::now();
    auto out = drive_agent_loop(in);
    samples.push_back(Ms(std::chrono::steady_clock::now() - start).count() / 2);
    unregister_run(in.source);
    if (out.error) {
      std::fprintf(stderr, "run failed: %s\n", out.text.c_str());
      std::exit(1);
    }
  }
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/trovik-bench-loop-XXXXXX";
  std::filesystem::path root = ::mkdtemp(tmpl);
  for (auto sub : {"home", "config", "tmp"}) std::filesystem::create_directories(root / sub);
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  setenv("TMPDIR", (root / "tmp").c_str(), 1);
  // A guard with rules to match, as a user's would be.
  GuardConfig guard;
  guard.deny = {"forget:*", "rm -rf*"};
  guard.allow = {"recall"};
  save_guard_config(guard);

  fakes::FakeBackend fake;
  auto client = backend::open_backend_client(fake.base_url(), {});
  client.session_token.set(std::string("bench"));

  struct Size {
    std::size_t entries;
    int reps;
  };
  const Size sizes[] = {{10, 41}, {100, 21}, {1000, 9}};
  median_step_ms(fake, client, 10, 5);  // warm up
  double base = 0;
  std::printf("%-10s %14s %12s %16s\n", "history", "ms per step", "x 10-entry", "growth/linear");
  for (const auto& s : sizes) {
    double ms = median_step_ms(fake, client, s.entries, s.reps);
    if (s.entries == 10) base = ms;
    double cost_ratio = ms / base, size_ratio = static_cast<double>(s.entries) / 10.0;
    std::printf("%-10zu %14.3f %12.2f %16.2f\n", s.entries, ms, cost_ratio, cost_ratio / size_ratio);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
