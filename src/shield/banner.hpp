#pragma once
// The "shield" banner shown while runs drive the mouse and keyboard, shared
// by overlapping runs, and the Escape key held while it is up.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dispatch/events.hpp"
#include "platform/app.hpp"
#include "platform/monitors.hpp"

namespace trovik::shield {

// The run the banner names.
struct ShieldShow {
  std::string source;
  std::string task;
};
const dispatch::Fields<ShieldShow>& record_fields(const ShieldShow*);

inline const dispatch::Event<ShieldShow> kShieldShow{"shield-show"};
// Escape stopped the runs: the banner says so until it is hidden.
inline const dispatch::Event<void> kShieldStopping{"shield-stopping"};

void begin_working_banner(platform::App& app, const std::string& source, const std::string& task);
// Only the first call for a source has an effect.
void show_working_banner(platform::App& app, const std::string& source);
void end_working_banner(platform::App& app, const std::string& source);
// Whether the user is still busy with the mouse and keyboard: never known
// here, so false at once.
bool await_banner_ready(std::chrono::milliseconds limit, platform::App& app, const std::string& source,
                        std::uint32_t quiet_ms);

// Runs fn with Escape given back to the other clients, so a synthetic
// Escape reaches the focused window instead of stopping the runs.
void with_escape_released(const std::function<void()>& fn);

// Where the banner of width w goes: the saved spot when it lies on a monitor,
// else centred at the top of the reference monitor, else nowhere new.
struct BannerSpot {
  std::int32_t x, y;
  bool operator==(const BannerSpot&) const = default;
};
std::optional<BannerSpot> banner_spot(std::optional<std::array<std::int32_t, 2>> saved, std::int32_t w,
                                      const std::vector<platform::Monitor>& monitors,
                                      const std::optional<platform::Monitor>& reference);

// The first 80 characters of a task text.
std::string banner_task_text(const std::string& task);

}  // namespace trovik::shield
