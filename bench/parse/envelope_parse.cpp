// What reading one call message costs on the native side: the app's
// nlohmann::json::parse against simdjson building the same nlohmann value.
// Prints per-message times for a small call and a 1 MB string argument.
#include <simdjson.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
volatile std::size_t g_sink;  // keeps the parses from being optimised away

// Walks the simdjson tree depth first, one nested call per level of JSON, and copies each key and
// string into the nlohmann value. The result therefore stays valid when the parser reuses its
// buffers for the next message.
nlohmann::json to_nlohmann(simdjson::dom::element e) {
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::OBJECT: {
      nlohmann::json o = nlohmann::json::object();
      // emplace leaves an existing key alone, so of duplicate keys the first one stays.
      for (auto field : simdjson::dom::object(e)) o.emplace(std::string(field.key), to_nlohmann(field.value));
      return o;
    }
    case T::ARRAY: {
      nlohmann::json a = nlohmann::json::array();
      for (auto item : simdjson::dom::array(e)) a.push_back(to_nlohmann(item));
      return a;
    }
    case T::STRING:
      return std::string(std::string_view(e));
    case T::INT64:
      return int64_t(e);
    case T::UINT64:
      return uint64_t(e);
    case T::DOUBLE:
      return double(e);
    case T::BOOL:
      return bool(e);
    // A JSON null arrives here.
    default:
      return nullptr;
  }
}

template <typename F>
double per_call_ms(int reps, F&& f) {
  // The + 1 gives even a tiny count one warm-up call: 50000 reps warm up with 5001 calls, 50 reps
  // with 6.
  for (int i = 0; i < reps / 10 + 1; ++i) f();  // warm-up
  auto t0 = Clock::now();
  for (int i = 0; i < reps; ++i) f();
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / reps;
}

}  // namespace

int main() {
  const std::string key(64, '0');
  const std::string small = R"({"cmd":"plugin:app|version","args":{},"key":")" + key + "\"}";
  const std::string big =
      R"({"cmd":"plugin:app|version","args":{"text":")" + std::string(1 << 20, 'x') + R"("},"key":")" + key + "\"}";
  simdjson::dom::parser parser;
  for (const auto* text : {&small, &big}) {
    // The two strings are told apart by address. The big one holds 1,048,576 bytes of text, so it
    // gets a thousandth of the repetitions.
    int reps = text == &small ? 50000 : 50;
    double ours = per_call_ms(reps, [&] {
      auto j = nlohmann::json::parse(*text, nullptr, false);
      g_sink = g_sink + j.size();
    });
    double alt = per_call_ms(reps, [&] {
      // simdjson reads past the end of its input and needs padding there, so this copy is part of
      // what its side costs and stays inside the timed call.
      simdjson::padded_string padded(*text);
      auto j = to_nlohmann(parser.parse(padded).value());
      g_sink = g_sink + j.size();
    });
    // A ratio above 1 means the simdjson route took less time.
    std::printf("message parse, %s: nlohmann %.4f ms, simdjson into nlohmann %.4f ms, ratio %.2f\n",
                text == &small ? "small call" : "1 MB argument", ours, alt, ours / alt);
  }
  return 0;
}
