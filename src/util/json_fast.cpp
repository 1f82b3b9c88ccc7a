#include "util/json_fast.hpp"

#include <simdjson.h>

namespace trovik::util {
namespace {

// A parser keeps buffers sized for the largest text it has read; beyond
// this (above a page's call with a picture, say a browser's file) a text
// gets a parser of its own, so those buffers go with it.
constexpr std::size_t kKeptParserLimit = 4 << 20;

nlohmann::json to_json(simdjson::dom::element e, bool& repeated) {
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::OBJECT: {
      nlohmann::json o = nlohmann::json::object();
      for (auto field : simdjson::dom::object(e)) {
        auto [slot, fresh] = o.emplace(std::string(field.key), nullptr);
        if (!fresh) repeated = true;
        *slot = to_json(field.value, repeated);
      }
      return o;
    }
    case T::ARRAY: {
      nlohmann::json a = nlohmann::json::array();
      for (auto item : simdjson::dom::array(e)) a.push_back(to_json(item, repeated));
      return a;
    }
    case T::STRING: return std::string(std::string_view(e));
    case T::INT64: {
      // As nlohmann reads them: a non-negative integer is unsigned.
      auto i = std::int64_t(e);
      return i >= 0 ? nlohmann::json(std::uint64_t(i)) : nlohmann::json(i);
    }
    case T::UINT64: return std::uint64_t(e);
    case T::DOUBLE: return double(e);
    case T::BOOL: return bool(e);
    default: return nullptr;
  }
}

}  // namespace

std::optional<nlohmann::json> parse_json_fast(std::string_view text, bool* repeated_key) {
  thread_local simdjson::dom::parser kept;
  std::optional<simdjson::dom::parser> own;
  auto& parser = text.size() > kKeptParserLimit ? own.emplace() : kept;
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size()).get(root) != simdjson::SUCCESS) return std::nullopt;
  bool repeated = false;
  auto value = to_json(root, repeated);
  if (repeated_key) *repeated_key = repeated;
  return value;
}

}  // namespace trovik::util
