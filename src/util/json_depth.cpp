#include "util/json_depth.hpp"

#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::util {
namespace {

// Ends the parse at the first level too many.
struct TooDeep {};

// The library's "number overflow" (a value no double holds).
constexpr int kNumberOverflow = 406;

}  // namespace

std::string json_fault_text(std::string_view what) {
  // The cut looks at no more than it keeps: the text may be megabytes.
  return truncate_chars_ellipsis(lossy_utf8(what.substr(0, kJsonFaultChars * 4)), kJsonFaultChars);
}

template <class Json>
Json parse_bounded_json(std::string_view text, std::string* error, JsonFault* fault) {
  // `depth` is the number of arrays and objects already open around the new one.
  auto limit = [](int depth, typename Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth)
      throw TooDeep{};
    return true;
  };
  auto failed = [&](JsonFault kind, std::string_view why) {
    if (fault) *fault = kind;
    if (error) *error = json_fault_text(why);
    return Json(Json::value_t::discarded);
  };
  try {
    Json value = Json::parse(text, limit);
    if (fault) *fault = JsonFault::None;
    return value;
  } catch (const TooDeep&) {
    return failed(JsonFault::PastLimits, "nested deeper than " + std::to_string(kMaxJsonDepth) + " arrays and objects");
  } catch (const typename Json::out_of_range& e) {
    return failed(e.id == kNumberOverflow ? JsonFault::PastLimits : JsonFault::NotJson, e.what());
  } catch (const typename Json::exception& e) {
    return failed(JsonFault::NotJson, e.what());
  }
}

template nlohmann::json parse_bounded_json<nlohmann::json>(std::string_view, std::string*, JsonFault*);
template nlohmann::ordered_json parse_bounded_json<nlohmann::ordered_json>(std::string_view, std::string*, JsonFault*);

}  // namespace trovik::util
