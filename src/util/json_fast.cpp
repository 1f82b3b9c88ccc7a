#include "util/json_fast.hpp"

#include <simdjson.h>

#include "util/json_depth.hpp"

namespace trovik::util {
namespace {

// No depth limit for the texts of our own interface.
constexpr int kUnlimited = simdjson::DEFAULT_MAX_DEPTH;

struct TooDeep {};

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

// A parser keeps buffers sized for the largest text it has read; beyond
// this (above a page's call with a picture, say a browser's file) a text
// gets a parser of its own, so those buffers go with it.
constexpr std::size_t kKeptParserLimit = 4 << 20;

nlohmann::json string_value(std::string_view s) {
  if (s.size() < kPaddedStringMin) return std::string(s);
  std::string out;
  out.reserve(s.size() + kJsonPadding);
  out.assign(s);
  return nlohmann::json(std::move(out));
}

// `room` is how many more arrays and objects may open inside `e`'s level.
nlohmann::json to_json(simdjson::dom::element e, bool& repeated, int room) {
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::OBJECT: {
      if (room == 0) throw TooDeep{};
      nlohmann::json o = nlohmann::json::object();
      for (auto field : simdjson::dom::object(e)) {
        auto [slot, fresh] = o.emplace(std::string(field.key), nullptr);
        if (!fresh) repeated = true;
        *slot = to_json(field.value, repeated, room - 1);
      }
      return o;
    }
    case T::ARRAY: {
      if (room == 0) throw TooDeep{};
      nlohmann::json a = nlohmann::json::array();
      for (auto item : simdjson::dom::array(e)) a.push_back(to_json(item, repeated, room - 1));
      return a;
    }
    case T::STRING: return string_value(std::string_view(e));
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

std::optional<nlohmann::json> parse_with(simdjson::dom::parser& parser, std::string_view text, std::size_t readable,
                                         bool* repeated_key, int max_depth) {
  bool copy_first = readable < text.size() + simdjson::SIMDJSON_PADDING;
  simdjson::dom::element root;
  if (parser.parse(text.data(), text.size(), copy_first).get(root) != simdjson::SUCCESS) return std::nullopt;
  bool repeated = false;
  try {
    auto value = to_json(root, repeated, max_depth);
    if (repeated_key) *repeated_key = repeated;
    return value;
  } catch (const TooDeep&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<nlohmann::json> parse_json_fast(std::string_view text, bool* repeated_key) {
  thread_local simdjson::dom::parser kept;
  std::optional<simdjson::dom::parser> own;
  auto& parser = text.size() > kKeptParserLimit ? own.emplace() : kept;
  return parse_with(parser, text, text.size(), repeated_key, kUnlimited);
}

JsonReader::JsonReader() : parser_(std::make_unique<simdjson::dom::parser>()) {}
JsonReader::~JsonReader() = default;

std::optional<nlohmann::json> JsonReader::parse(std::string_view text, std::size_t readable) {
  return parse_with(*parser_, text, readable, nullptr, kMaxJsonDepth);
}

}  // namespace trovik::util
