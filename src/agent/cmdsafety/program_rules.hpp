#pragma once
// Verdicts that a program's own words decide, whatever its targets: git's
// verbs that throw work away, disks and power, scheduled tasks and services,
// ending every program of the user.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "agent/cmdsafety/classify.hpp"

namespace trovik::agent {

using Words = std::vector<std::string>;
using Flags = std::vector<bool>;

// Code that a setting hands to a shell; an empty unknown text loads code from elsewhere.
struct GivenCode {
  std::string text;
  bool literal = true;
};

// The code a git setting "key=value" makes git run: its value for a key
// that names a program; an empty unknown text for one that loads settings
// or hooks from elsewhere.
std::optional<GivenCode> git_config_code(const std::string& setting, bool literal);
// The settings of GIT_CONFIG_PARAMETERS: 'key'='value' pairs, quoted as git quotes them.
std::vector<std::string> git_parameters(std::string_view text);
// `code` receives what git's settings (-c, git config, clone --config) and
// its own code options (rebase -x, submodule foreach, bisect run) would run.
std::optional<CommandRisk> git_risk(const Words& args, const Flags& literal, std::vector<GivenCode>& code);
// `device_or_unknown` (operand index) tells a block device or a target nobody knows.
std::optional<CommandRisk> disk_or_power_risk(const std::string& name, const Words& args,
                                              const std::function<bool(std::size_t)>& device_or_unknown);
std::optional<CommandRisk> service_or_kill_risk(const std::string& name, const Words& args);

}  // namespace trovik::agent
