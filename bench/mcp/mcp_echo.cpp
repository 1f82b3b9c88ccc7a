// Our stdio MCP client's round trips: the reference "everything" server's
// echo tool called 1,000 times one after another. Prints the elapsed
// milliseconds; bench/mcp/mcp_echo.mjs sets it beside the SDK's own client.
#include <chrono>
#include <cstdio>

#include "mcp/start.hpp"

using namespace std::chrono_literals;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SERVER-SCRIPT CALLS\n", argv[0]);
    return 2;
  }
  trovik::mcp::McpServerConfig cfg;
  cfg.name = "everything";
  cfg.command = "node";
  cfg.args = {argv[1], "stdio"};
  auto started = trovik::mcp::start_mcp_client(cfg);
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().message.c_str());
    return 1;
  }
  const int calls = std::atoi(argv[2]);
  auto began = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) {
    auto r = started->client->request("tools/call", {{"name", "echo"}, {"arguments", {{"message", "hi"}}}}, 90s);
    if (!r) {
      std::fprintf(stderr, "%s\n", r.error().message.c_str());
      return 1;
    }
  }
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  std::printf("%.1f\n", ms);
  return 0;
}
