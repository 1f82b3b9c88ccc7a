#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace trovik::platform {

// A second launch hands its arguments and working folder to the running
// instance, which calls `on_second_launch`, and then exits with status 0.
using SecondLaunch = std::function<void(App&, std::vector<std::string> args, std::string cwd)>;
std::unique_ptr<Plugin> single_instance_plugin(std::string bus_name, SecondLaunch on_second_launch);

}  // namespace trovik::platform
