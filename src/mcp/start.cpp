/*
 * Brings one server from its settings to a usable client with its tool list. open_transport picks
 * HTTP or a child process, and start_mcp_client then runs the handshake in the order MCP asks for:
 * initialize, the initialized notification, then tools/list page by page. Errors come back as text
 * for the user, and a failure on the way gives no partial result.
 */
#include "mcp/start.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/spawn.hpp"
#include "util/text.hpp"

namespace trovik::mcp {

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

constexpr const char* kProtocolVersion = "2025-03-26";
constexpr const char* kClientVersion = "0.2.26";
// Stops a server that keeps returning a cursor. Tools beyond page 20 are left out without an
// error.
constexpr int kMaxListPages = 20;

std::string couldnt_start(const std::string& command, const std::string& why) {
  return "couldn't start '" + command + "': " + why + " - is it installed and on PATH?";
}

// The child's PATH is the one searched: the settings' when they give one.
util::Result<std::unique_ptr<McpClient>> spawn_stdio(const McpServerConfig& cfg) {
  // A command with a "/" is used as a path and is not searched for; "npx" is searched, "./npx" is
  // not.
  std::string program = cfg.command;
  if (program.find('/') == std::string::npos) {
    std::string path_list;
    if (auto it = cfg.env.find("PATH"); it != cfg.env.end())
      path_list = it->second;
    else if (const char* p = std::getenv("PATH"))
      path_list = p;
    else
      path_list = "/bin:/usr/bin";
    auto found = find_on_path(program, path_list);
    if (!found) return util::fail(couldnt_start(cfg.command, std::strerror(ENOENT)));
    program = *found;
  }
  util::SpawnRequest r;
  r.program = program;
  r.args = cfg.args;
  r.env.assign(cfg.env.begin(), cfg.env.end());
  // All three streams become pipes whose ends pass to the client, stderr included.
  r.stdin_fd = r.stdout_fd = r.stderr_fd = util::kSpawnPipe;
  r.own_group = true;
  r.end_with_app = true;
  auto started = util::spawn_process(r);
  if (!started) return util::fail(couldnt_start(cfg.command, started.error().message));
  return McpClient::stdio(started->pid, started->stdin_fd, started->stdout_fd, started->stderr_fd);
}

// The url wins when both are given; a blank one counts as not set and falls back to the command.
util::Result<std::unique_ptr<McpClient>> open_transport(const McpServerConfig& cfg) {
  std::string url = cfg.url ? std::string(util::trim_unicode(*cfg.url)) : "";
  if (!url.empty()) {
    if (!url.starts_with("http://") && !url.starts_with("https://"))
      return util::fail("\"url\" must start with http:// or https:// (got " + url + ")");
    return McpClient::http(url, cfg.headers);
  }
  if (!util::trim_unicode(cfg.command).empty()) return spawn_stdio(cfg);
  return util::fail("needs a \"command\" (stdio) or a \"url\" (HTTP)");
}

}  // namespace

// Gives the first match in list order. An empty entry means the current directory, so
// "/bin::/usr/bin" tries /bin, then ".", then /usr/bin; an empty list tries "." once.
std::optional<std::string> find_on_path(const std::string& program, const std::string& path_list) {
  std::size_t start = 0;
  for (;;) {
    std::size_t colon = path_list.find(':', start);
    std::string dir = path_list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    struct stat st{};
    // access() alone would accept a directory, since X_OK there means it may be entered, hence the
    // test for a regular file.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) return std::nullopt;
    start = colon + 1;
  }
}

// The limits below add up to 25 + 10 + 20 × 20 = 435 s, far beyond the 8 s connect_mcp_server
// waits, so a slow start often ends after its caller has left.
util::Result<StartedClient> start_mcp_client(McpServerConfig cfg) {
  auto opened = open_transport(cfg);
  if (!opened) return std::unexpected(opened.error());
  // Dropping the client on any failure below kills the child.
  StartedClient out{std::move(*opened)};
  McpClient& client = *out.client;

  json init = {{"protocolVersion", kProtocolVersion},
               {"capabilities", json::object()},
               {"clientInfo", {{"name", "trovik-desktop"}, {"version", kClientVersion}}}};
  if (auto r = client.request("initialize", init, 25s); !r) return std::unexpected(r.error());
  // The outcome is not looked at; a connection that broke here shows up in the tools/list request
  // that follows.
  client.notify("notifications/initialized", json::object(), 10s);

  json params = json::object();
  for (int page = 0; page < kMaxListPages; ++page) {
    // A failure on any page fails the whole start, and tools from earlier pages go with it, so a
    // short list is never passed off as complete.
    auto listed = client.request("tools/list", params, 20s);
    if (!listed) {
      // Texts that already end with the server's own words get them once.
      std::string text = listed.error().message;
      std::string detail = client.error_detail();
      if (!detail.empty() && text.find(detail) == std::string::npos) text += detail;
      return util::fail(text);
    }
    std::string cursor;
    if (listed->is_object()) {
      if (auto t = listed->find("tools"); t != listed->end() && t->is_array())
        for (const auto& tool : *t) out.tools.push_back(tool);
      if (auto c = listed->find("nextCursor"); c != listed->end() && c->is_string()) cursor = c->get<std::string>();
    }
    // A missing, empty or non-text cursor ends the list, as does a reply that is no object.
    if (cursor.empty()) break;
    params = {{"cursor", cursor}};
  }
  return out;
}

}  // namespace trovik::mcp
