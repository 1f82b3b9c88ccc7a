#include "agent/exec/elements.hpp"

#include <algorithm>
#include <mutex>

#include "agent/tool_base/args.hpp"
#include "util/text.hpp"
#include "util/text_cut.hpp"

namespace trovik::agent {
namespace {

using nlohmann::json;

struct Listing {
  std::mutex lock;
  std::vector<Element> elements;
};

Listing& listing() {
  static Listing l;
  return l;
}

}  // namespace

ElementQuery element_query_args(const json& args) {
  ElementQuery q;
  q.query = text_arg(args, "query");
  q.role = text_arg(args, "role");
  if (args.is_object()) {
    auto limit = args.find("limit");
    bool whole = limit != args.end() && limit->is_number_integer();
    if (whole && (limit->is_number_unsigned() || limit->get<std::int64_t>() >= 0))
      q.limit = std::clamp<std::uint64_t>(limit->get<std::uint64_t>(), 1, 120);
    auto text = args.find("include_text");
    if (text != args.end() && text->is_boolean()) q.include_text = text->get<bool>();
  }
  return q;
}

std::string element_query(const ElementQuery&) { return kNoUiAutomation; }

void store_element_listing(std::vector<Element> elements) {
  std::lock_guard guard(listing().lock);
  listing().elements = std::move(elements);
}

std::variant<ElementTarget, std::string> find_cached_element(const json& args) {
  std::string id(util::trim_unicode(text_arg(args, "id")));
  std::string name(util::trim_unicode(text_arg(args, "name")));
  std::string role(util::trim_unicode(text_arg(args, "role")));
  if (!id.empty()) {
    {
      std::lock_guard guard(listing().lock);
      for (const auto& e : listing().elements)
        if (e.id == id)
          return ElementTarget{e.name.empty() ? e.automation_id : e.name, e.role,
                               std::pair{e.x + e.w / 2, e.y + e.h / 2}};
    }
    if (name.empty())
      return "no element \"" + id +
             "\" in the last find_elements result - call find_elements again (the window changed) or pass name";
  }
  if (name.empty()) return std::string("pass id (from find_elements) or name");
  return ElementTarget{name, role, std::nullopt};
}

std::string locate_element(const ElementTarget&) { return kNoUiAutomation; }

}  // namespace trovik::agent
