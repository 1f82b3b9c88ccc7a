#pragma once
// Desktop helper programs (wmctrl, xdotool) run without a shell and waited
// for only so long: a helper that hangs on a broken X server must not hold a
// tool call, or a blocking-pool thread, forever.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trovik::agent {

constexpr std::chrono::milliseconds kDesktopProgramLimit{3000};

// The first executable file of that name in a PATH folder.
std::optional<std::string> find_on_path(const std::string& name);

// Standard output of the program when it ends by itself with status 0 within
// `limit`. Missing, failing and timed-out programs all give nothing; one that
// runs too long is killed with its process group and reaped.
std::optional<std::string> desktop_program_output(const std::string& name, const std::vector<std::string>& args,
                                                  std::chrono::milliseconds limit = kDesktopProgramLimit);

}  // namespace trovik::agent
