#include "agent/history.hpp"

#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {

using nlohmann::json;

static const char* kNotePrefix = "[EARLIER WORK - compacted";

void history_push_user_text(History& h, const std::string& text) {
  if (!h.empty() && h.back().is_object() && h.back().value("role", json()) == "user" && h.back().contains("parts") &&
      h.back()["parts"].is_array()) {
    h.back()["parts"].push_back({{"text", text}});
    return;
  }
  h.push_back({{"role", "user"}, {"parts", json::array({{{"text", text}}})}});
}

bool is_tool_result_entry(const json& e) {
  if (!e.is_object() || e.value("role", json()) != "user" || !e.contains("parts") || !e["parts"].is_array())
    return false;
  for (const auto& p : e["parts"])
    if (p.is_object() && p.contains("functionResponse")) return true;
  return false;
}

std::vector<std::size_t> tool_result_indices(const History& h) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < h.size(); ++i)
    if (is_tool_result_entry(h[i])) out.push_back(i);
  return out;
}

const json* function_response_of(const json& part) {
  if (!part.is_object()) return nullptr;
  auto fr = part.find("functionResponse");
  if (fr == part.end() || !fr->is_object()) return nullptr;
  auto r = fr->find("response");
  return r == fr->end() ? nullptr : &*r;
}

static std::string text_or_dump(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::string tool_result_text(const json& r) {
  if (r.is_object()) {
    if (r.contains("error")) return text_or_dump(r["error"]);
    if (r.contains("stdout") || r.contains("stderr")) {
      auto field = [&](const char* k) {
        return r.contains(k) && r[k].is_string() ? std::string(util::trim_unicode(r[k].get<std::string>())) : "";
      };
      std::string o = field("stdout"), e = field("stderr");
      if (!o.empty() && !e.empty()) return e + "\n" + o;
      if (!o.empty()) return o;
      if (!e.empty()) return e;
      return "(no output)";
    }
    if (r.contains("output")) return text_or_dump(r["output"]);
    if (r.contains("result")) return text_or_dump(r["result"]);
  }
  return r.dump();
}

void shorten_old_results(History& h, std::size_t keep) {
  std::size_t done = 0;
  shorten_old_results(h, keep, done);
}

void shorten_old_results(History& h, std::size_t keep, std::size_t& done) {
  auto positions = tool_result_indices(h);
  if (positions.size() <= keep) return;
  if (done > positions.size() - keep) done = 0;
  for (std::size_t k = done; k + keep < positions.size(); ++k) {
    for (auto& part : h[positions[k]]["parts"]) {
      if (!function_response_of(part)) continue;
      json& r = part["functionResponse"]["response"];
      if (r.is_object()) {
        r.erase("verification");
        r.erase("run_status");
        if (r.contains("trimmed")) continue;
      }
      if (r.dump().size() <= 1500) continue;
      if (r.is_object() && r.contains("error")) {
        r = {{"error", util::truncate_chars(text_or_dump(r["error"]), 600)}, {"trimmed", true}};
      } else {
        r = {{"result_preview", util::truncate_chars(tool_result_text(r), 1500)},
             {"trimmed", "older result shortened to save space - re-run the tool if you need it in full"}};
      }
    }
  }
  done = positions.size() - keep;
}

std::size_t history_text_size(const History& h) {
  std::size_t total = 0;
  for (const auto& e : h) {
    if (!e.is_object() || !e.contains("parts") || !e["parts"].is_array()) continue;
    for (const auto& p : e["parts"])
      if (!(p.is_object() && p.contains("inlineData"))) total += p.dump().size();
  }
  return total;
}

bool compact_history(History& h, const std::string& summary, bool aggressive) {
  auto positions = tool_result_indices(h);
  std::size_t t = positions.size(), keep;
  if (aggressive) {
    if (t <= 4) return false;
    keep = 4;
  } else {
    if (t < 9) return false;
    if (t <= 17 && history_text_size(h) < 120000) return false;
    keep = 8;
  }
  std::size_t d = positions[t - keep];
  std::size_t cut = 0;
  for (std::size_t i = d; i-- > 2;) {
    if (h[i].is_object() && h[i].value("role", json()) == "model") {
      cut = i;
      break;
    }
  }
  if (cut == 0) return false;
  h.erase(h.begin() + 1, h.begin() + static_cast<std::ptrdiff_t>(cut));
  std::string note = std::string(kNotePrefix) +
                     " to save space. This is the authoritative record of what already happened; do not redo "
                     "completed steps.]\n" +
                     summary;
  if (h[0].is_object() && h[0].contains("parts") && h[0]["parts"].is_array()) {
    json kept = json::array();
    for (auto& p : h[0]["parts"])
      if (!(p.is_object() && p.contains("text") && p["text"].is_string() &&
            p["text"].get<std::string>().rfind(kNotePrefix, 0) == 0))
        kept.push_back(std::move(p));
    kept.push_back({{"text", note}});
    h[0]["parts"] = std::move(kept);
  }
  return true;
}

void drop_old_screenshots(History& h, std::size_t keep) {
  std::vector<json*> images;
  for (auto& e : h)
    if (e.is_object() && e.contains("parts") && e["parts"].is_array())
      for (auto& p : e["parts"])
        if (p.is_object() && p.contains("inlineData")) images.push_back(&p);
  if (images.size() <= keep) return;
  for (std::size_t i = 0; i + keep < images.size(); ++i)
    *images[i] = {{"text", "[earlier screenshot omitted to keep the request small]"}};
}

}  // namespace trovik::agent
