#pragma once
// The native end of a page's Channel: an ordered stream of messages to one
// webview, ended once.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace trovik::platform {

class App;

class Channel {
 public:
  // Receives the script text to run in the page; called in index order.
  using Deliver = std::function<void(std::string script)>;

  // Delivers to the webview of that label on the GUI thread.
  Channel(App& app, std::string webview_label, std::uint32_t id);
  Channel(std::uint32_t id, Deliver deliver);
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // The id in a call argument that a page's Channel serialised to
  // ("__CHANNEL__:<id>"), or nullopt.
  static std::optional<std::uint32_t> id_from_arg(const nlohmann::json& value);

  std::uint32_t id() const { return id_; }
  // From any thread. Both are ignored once the channel has ended.
  void send(const nlohmann::json& message);
  void end();

  // The script that hands one entry to the page's channel.
  static std::string script(std::uint32_t id, const nlohmann::json& entry);

 private:
  std::uint32_t id_;
  Deliver deliver_;
  std::mutex lock_;
  std::uint64_t next_ = 0;
  bool ended_ = false;
};

}  // namespace trovik::platform
