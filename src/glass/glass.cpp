#include "glass/glass.hpp"

#include <cmath>
#include <map>
#include <mutex>

#include "dispatch/command.hpp"
#include "platform/window.hpp"
#include "prefs/window_prefs.hpp"
#include "util/json_read.hpp"

namespace trovik::glass {
namespace {

struct Protection {
  std::mutex lock;
  std::map<std::string, bool> applied;
};
Protection& protection() {
  static Protection p;
  return p;
}

struct Regions {
  std::mutex lock;
  std::map<std::string, std::vector<GlassRect>> by_label;
};
Regions& regions() {
  static Regions r;
  return r;
}

bool is_not_overlay_or_copilot(const std::string& label) { return label != "overlay" && label != "copilot"; }

}  // namespace

void apply_protection(const std::string& label, bool wanted, const ProtectionSetter& set) {
  auto& p = protection();
  std::lock_guard lock(p.lock);
  auto it = p.applied.find(label);
  if (it != p.applied.end() ? it->second == wanted : !wanted) return;
  if (set(wanted)) p.applied[label] = wanted;
}

void apply_window_effects(platform::Window& w) {
  apply_protection(w.label(), stealth_enabled.load(), [&w](bool on) { return w.set_content_protection(on); });
}

std::vector<GlassRect> usable_glass_rects(const std::string& label, const std::vector<GlassRect>& rects) {
  std::vector<GlassRect> out;
  if (!is_not_overlay_or_copilot(label)) return out;
  for (const auto& r : rects)
    if (std::isfinite(r.x) && std::isfinite(r.y) && r.w >= 1 && r.h >= 1) out.push_back(r);
  return out;
}

std::vector<GlassRect> glass_regions(const std::string& label) {
  auto& g = regions();
  std::lock_guard lock(g.lock);
  auto it = g.by_label.find(label);
  return it == g.by_label.end() ? std::vector<GlassRect>{} : it->second;
}

void register_glass_commands() {
  using dispatch::Invocation;
  using dispatch::Thread;
  dispatch::register_commands({
      {"glass_set", Thread::Gui, dispatch::keys("blur: boolean, rects: GlassRect[]"), "{ supported: boolean; applied: boolean }",
       [](Invocation& inv) -> nlohmann::ordered_json {
         inv.arg<bool>("blur");
         auto rects = inv.arg<std::vector<GlassRect>>("rects");
         const auto& label = inv.window_label();
         auto kept = usable_glass_rects(label, rects);
         {
           auto& g = regions();
           std::lock_guard lock(g.lock);
           g.by_label[label] = std::move(kept);
         }
         nlohmann::ordered_json out = nlohmann::ordered_json::object();
         out["supported"] = false;
         out["applied"] = false;
         return out;
       }},
  });
}

}  // namespace trovik::glass

namespace trovik::dispatch {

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
