/*
 * Keeps the content protection of each window in step with the stealth_enabled flag, and registers
 * a glass command that reports no support. For a window, the flag's current value is compared with
 * the state last recorded under its label, and the platform is called only when they differ. The
 * JSON reader at the end builds the rectangles in the command's arguments and throws on a wrong
 * shape.
 */
#include "glass/glass.hpp"

#include <map>
#include <mutex>

#include "dispatch/typed_command.hpp"
#include "platform/window.hpp"
#include "prefs/window_prefs.hpp"
#include "util/json_read.hpp"

namespace trovik::glass {
namespace {

struct Protection {
  std::mutex lock;
  // The last state successfully set, by window label; read and written only under lock.
  std::map<std::string, bool> applied;
};
Protection& protection() {
  static Protection p;
  return p;
}

struct GlassSetArgs {
  bool blur = false;
  std::vector<GlassRect> rects;
};
const dispatch::Fields<GlassSetArgs>& record_fields(const GlassSetArgs*) {
  static const dispatch::Fields<GlassSetArgs> fields{
      "GlassSetArgs", {{"blur", &GlassSetArgs::blur}, {"rects", &GlassSetArgs::rects}}};
  return fields;
}

// Whether glass can be drawn behind the window, and whether it was.
struct GlassOutcome {
  bool supported = false;
  bool applied = false;
};
const dispatch::Fields<GlassOutcome>& record_fields(const GlassOutcome*) {
  static const dispatch::Fields<GlassOutcome> fields{
      "GlassOutcome", {{"supported", &GlassOutcome::supported}, {"applied", &GlassOutcome::applied}}};
  return fields;
}

}  // namespace

void apply_protection(const std::string& label, bool wanted, const ProtectionSetter& set) {
  auto& p = protection();
  // Held while set runs, so the setter must not call apply_protection again: the mutex is not
  // recursive.
  std::lock_guard lock(p.lock);
  auto it = p.applied.find(label);
  // A label not yet recorded counts as unprotected: wanting false does nothing, wanting true calls
  // the setter.
  if (it != p.applied.end() ? it->second == wanted : !wanted) return;
  // Recorded only on success, so a failed change is tried again on the next call.
  if (set(wanted)) p.applied[label] = wanted;
}

void apply_window_effects(platform::Window& w) {
  apply_protection(w.label(), stealth_enabled.load(), [&w](bool on) { return w.set_content_protection(on); });
}

void register_glass_commands() {
  dispatch::register_commands({
      dispatch::command("glass_set", dispatch::Thread::Gui,
                        [](dispatch::Invocation& inv, const GlassSetArgs&) {
                          // Nothing here draws glass: the call is read and answered as unsupported.
                          inv.window_label();
                          return GlassOutcome{};
                        }),
  });
}

}  // namespace trovik::glass

namespace trovik::dispatch {

// A rectangle may come as five numbers or as an object: [0, 0, 100, 40, 8] equals x 0, y 0, w 100,
// h 40, r 8. One bad item rejects the whole list.
template <>
std::vector<glass::GlassRect> read_value<std::vector<glass::GlassRect>>(const nlohmann::json& v) {
  if (!v.is_array()) util::mismatch(v, "a sequence");
  std::vector<glass::GlassRect> out;
  for (const auto& item : v) {
    auto number = [](const nlohmann::json& n) {
      if (!n.is_number()) util::mismatch(n, "f64");
      return n.get<double>();
    };
    glass::GlassRect r;
    if (item.is_array()) {
      if (item.size() != 5) throw std::runtime_error("invalid length " + std::to_string(item.size()) + ", expected 5");
      r = {number(item[0]), number(item[1]), number(item[2]), number(item[3]), number(item[4])};
    } else if (item.is_object()) {
      auto field = [&](const char* key) {
        // Tested first because operator[] on a const object must not be given a missing key.
        if (!item.contains(key)) throw std::runtime_error(std::string("missing field `") + key + "`");
        return number(item[key]);
      };
      r = {field("x"), field("y"), field("w"), field("h"), field("r")};
    } else {
      util::mismatch(item, "struct GlassRect");
    }
    out.push_back(r);
  }
  return out;
}

}  // namespace trovik::dispatch
