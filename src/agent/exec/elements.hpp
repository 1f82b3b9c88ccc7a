#pragma once
// Controls of the foreground window through an accessibility layer. The layer
// these tools are written for (UI Automation) does not exist on this desktop:
// every query and locate fails with one fixed text, so the listing stays empty
// and the model falls back to screenshots and coordinates.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace trovik::agent {

inline constexpr const char* kNoUiAutomation = "UI Automation is only available on Windows";

struct Element {
  std::string id;  // u1, u2, ... within one listing
  std::string role;
  std::string name;
  std::optional<std::string> value;
  std::string automation_id;
  std::int32_t x = 0, y = 0, w = 0, h = 0;
  bool enabled = true;
  bool offscreen = false;
  std::vector<std::string> can;
};

// The arguments of find_elements.
struct ElementQuery {
  std::string query;
  std::string role;
  std::size_t limit = 40;
  bool include_text = false;
};
ElementQuery element_query_args(const nlohmann::json& args);

// Why the foreground window's controls cannot be listed.
std::string element_query(const ElementQuery& query);

// Replaces the last listing, which ids of later calls refer to.
void store_element_listing(std::vector<Element> elements);

// What click_element and set_value act on: a listed element's label, role and
// centre, or a live lookup by name and role.
struct ElementTarget {
  std::string name;
  std::string role;
  std::optional<std::pair<std::int32_t, std::int32_t>> centre;
  bool operator==(const ElementTarget&) const = default;
};
std::variant<ElementTarget, std::string> find_cached_element(const nlohmann::json& args);

// Why the target cannot be found again at action time.
std::string locate_element(const ElementTarget& target);

}  // namespace trovik::agent
