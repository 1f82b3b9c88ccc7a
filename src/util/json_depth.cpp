#include "util/json_depth.hpp"

namespace trovik::util {
namespace {

// Ends the parse at the first level too many.
struct TooDeep {};

}  // namespace

template <class Json>
Json parse_bounded_json(std::string_view text, std::string* error) {
  // `depth` is the number of arrays and objects already open around the new one.
  auto limit = [](int depth, typename Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth)
      throw TooDeep{};
    return true;
  };
  try {
    return Json::parse(text, limit);
  } catch (const TooDeep&) {
    if (error) *error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " arrays and objects";
  } catch (const typename Json::parse_error& e) {
    if (error) *error = e.what();
  }
  return Json(Json::value_t::discarded);
}

template nlohmann::json parse_bounded_json<nlohmann::json>(std::string_view, std::string*);
template nlohmann::ordered_json parse_bounded_json<nlohmann::ordered_json>(std::string_view, std::string*);

}  // namespace trovik::util
