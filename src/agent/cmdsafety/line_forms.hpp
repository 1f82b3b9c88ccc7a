#pragma once
// Risks that only show across the simple commands of one line: a delete
// after a cd to the home folder, a download that a later command runs, a
// private file that a command sends away.
#include <optional>
#include <string>
#include <vector>

namespace trovik::agent {

struct LineRisk {
  bool refused = false;  // else the user is asked
  std::string reason;
};

// The simple commands of a line, lower-cased and de-quoted, in order.
std::optional<LineRisk> line_form_risk(const std::vector<std::vector<std::string>>& commands);

}  // namespace trovik::agent
