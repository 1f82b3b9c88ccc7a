#include "agent/exec/computer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

std::variant<ScreenPoint, std::string> map_model_point(const json& args,
                                                       const std::optional<ScreenGeometry>& geometry) {
  if (!args.is_object() || !args.contains("x") || !args.contains("y") || !args["x"].is_number() ||
      !args["y"].is_number())
    return std::string("requires numeric x and y");
  if (!geometry)
    return std::string(
        "no screenshot has been captured yet - call capture_screen first so coordinates have something to map to");
  auto axis = [](double model, std::int32_t origin, std::uint32_t size) {
    double part = std::round(static_cast<double>(size) * (std::clamp(model, 0.0, 1000.0) / 1000.0));
    constexpr double lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    std::int64_t offset = static_cast<std::int64_t>(std::clamp(part, lo, hi));
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(origin + offset, static_cast<std::int64_t>(lo), static_cast<std::int64_t>(hi)));
  };
  return ScreenPoint{axis(args["x"].get<double>(), geometry->x, geometry->width),
                     axis(args["y"].get<double>(), geometry->y, geometry->height)};
}

bool looks_like_code(std::string_view text) {
  std::string_view t = util::trim_unicode(text);
  for (std::string_view mark : {"{\n", "};", "=>", "</", "\n    ", "\n\t"})
    if (t.find(mark) != std::string_view::npos) return true;
  // The trimmed text's first line has no leading white space left.
  std::string_view first = t.substr(0, t.find('\n'));
  static constexpr std::array<std::string_view, 14> starts = {"def ", "fn ",       "import ", "#include", "const ",
                                                              "let ", "function ", "class ",  "SELECT ",  "select ",
                                                              "<?",   "#!",        "using ",  "package "};
  return std::any_of(starts.begin(), starts.end(), [&](std::string_view s) { return first.substr(0, s.size()) == s; });
}

std::vector<std::string> split_list(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = text.find(separator, start);
    std::string_view part = util::trim_unicode(text.substr(start, at == std::string_view::npos ? text.npos : at - start));
    if (!part.empty()) out.emplace_back(part);
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::string choose_typing_method(std::string_view mode, std::string_view app_kind, std::string_view text) {
  if (mode == "type" || mode == "keys" || mode == "keystrokes") return "keystrokes";
  if (mode == "paste") return "paste";
  if (app_kind == "terminal") return "keystrokes";
  std::size_t chars = util::is_valid_utf8(text) ? util::char_count(text) : text.size();
  if (text.find('\n') != std::string_view::npos || chars > 80) return "paste";
  return looks_like_code(text) ? "paste" : "keystrokes";
}

std::int32_t scroll_notches(std::int64_t amount) {
  return static_cast<std::int32_t>(std::clamp(amount, -kMaxScrollNotches, kMaxScrollNotches));
}

double wait_seconds(const json& args) {
  double seconds = 1.0;
  if (args.is_object() && args.contains("seconds") && args["seconds"].is_number())
    seconds = args["seconds"].get<double>();
  return std::clamp(seconds, 0.0, 15.0);
}

}  // namespace trovik::agent
