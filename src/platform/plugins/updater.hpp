#pragma once
// Self-update from a signed release feed.
//
// Feed (the build's endpoint, a JSON object):
//   {"version": "0.2.27", "notes": "...", "pub_date": "2026-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../app.AppImage", "signature": "<sig>"}}}
// <sig> is the Base64 of a minisign signature file (the same encoding as the
// build's `pubkey`, the Base64 of a minisign public-key file); the plain text
// of the signature file is accepted too. Both minisign forms are verified:
// "Ed" (Ed25519 over the file) and "ED" (Ed25519 over its BLAKE2b-512), and
// the trusted comment's global signature.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/plugins/minisign.hpp"

namespace trovik::platform {

namespace updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped
};
// "1.2.3", "v1.2.3-beta.1+build.5"; nullopt when it is no semantic version.
std::optional<Version> parse_version(std::string_view text);
// Semantic-version precedence: -1, 0 or 1.
int compare(const Version& a, const Version& b);

// The feed's key for this machine: "linux-x86_64", "linux-aarch64", ...
std::string target_name();

struct Release {
  std::string version;
  std::string notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;  // as the feed gives it, "" when missing
  nlohmann::json raw;
};

struct UpdateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The release on offer, or nullopt when the feed names no newer version
// (any other version when `allow_downgrades`). Throws UpdateError.
std::optional<Release> pick_release(const nlohmann::json& feed, std::string_view current_version,
                                    std::string_view target, bool allow_downgrades = false);

struct RequestOptions {
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<long> timeout_ms;
  // From the call arguments ({headers, timeout}); throws UpdateError.
  static RequestOptions from_args(const nlohmann::json& args);
};

// Events as the page's download progress handler takes them.
using OnEvent = std::function<void(const nlohmann::json& event)>;

// Verifies `file` against `signature` and puts it in place of `target`: a
// temporary copy beside the target, checked, given the target's mode, then
// renamed over it. On any failure `target` is left as it was. Throws UpdateError.
void install_verified(const std::filesystem::path& file, const std::filesystem::path& target,
                      const minisign::Signature& signature, const minisign::PublicKey& key);

struct Settings {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string current_version;
  std::string target = target_name();
  // The file an installation replaces; nullopt when there is none.
  std::function<std::optional<std::filesystem::path>()> install_path;
};

// Updates found by check(), named by their id until released.
class Updater {
 public:
  explicit Updater(Settings settings);
  ~Updater();

  // The update metadata for the page ({rid, currentVersion, version, date,
  // body, rawJson}) or null. Throws UpdateError.
  nlohmann::json check(const nlohmann::json& args);
  // Fetches and verifies the package of update `rid`.
  void download(std::uint32_t rid, const RequestOptions& options, const OnEvent& on_event);
  // Installs the downloaded package of update `rid`.
  void install(std::uint32_t rid);
  void download_and_install(std::uint32_t rid, const RequestOptions& options, const OnEvent& on_event);
  bool release(std::uint32_t rid);

 private:
  struct Update;
  std::shared_ptr<Update> find(std::uint32_t rid);
  std::filesystem::path require_install_path() const;

  Settings settings_;
  std::mutex lock_;
  std::uint32_t next_rid_ = 1;
  std::map<std::uint32_t, std::shared_ptr<Update>> updates_;
};

}  // namespace updater

// The "updater" plugin: check, download, download_and_install and install,
// replacing the file that APPIMAGE names.
std::unique_ptr<Plugin> updater_plugin();
// Drops a checked update (the page's release of its update object).
bool release_update(App& app, std::uint32_t rid);

}  // namespace trovik::platform
