#include "platform/ipc_parse.hpp"

#include <simdjson.h>

namespace trovik::platform {
namespace {

nlohmann::json to_json(simdjson::dom::element e) {
  using T = simdjson::dom::element_type;
  switch (e.type()) {
    case T::OBJECT: {
      nlohmann::json o = nlohmann::json::object();
      // A repeated member keeps its last value, as JSON.parse does.
      for (auto field : simdjson::dom::object(e)) o[std::string(field.key)] = to_json(field.value);
      return o;
    }
    case T::ARRAY: {
      nlohmann::json a = nlohmann::json::array();
      for (auto item : simdjson::dom::array(e)) a.push_back(to_json(item));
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

std::optional<nlohmann::json> parse_ipc_message(std::string_view text) {
  thread_local simdjson::dom::parser parser;
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  if (parser.parse(padded).get(root) != simdjson::SUCCESS) return std::nullopt;
  return to_json(root);
}

}  // namespace trovik::platform
