#pragma once
// The scripted fake MCP server (tests/fakes/mcp) for one test: its script,
// its request log, and for HTTP the running server and its address.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "mcp/server_config.hpp"
#include "util/spawn.hpp"

namespace trovik::testing {

class FakeMcp : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/trovik-mcp-test-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    for (pid_t pid : http_pids_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }

  // A stdio server running `script` (the log and pid file are filled in).
  mcp::McpServerConfig stdio_server(nlohmann::json script, const std::string& name = "fake") {
    mcp::McpServerConfig c;
    c.name = name;
    c.command = "node";
    c.args = {FAKE_MCP_SERVER, write_script(std::move(script))};
    return c;
  }

  // An HTTP server running `script`, already listening.
  mcp::McpServerConfig http_server(nlohmann::json script, const std::string& name = "web") {
    auto port_file = dir_ / ("port" + std::to_string(++scripts_));
    script["transport"] = "http";
    script["portFile"] = port_file.string();
    util::SpawnRequest r;
    r.program = "node";
    r.args = {FAKE_MCP_SERVER, write_script(std::move(script))};
    auto started = util::spawn_process(r);
    EXPECT_TRUE(started);
    http_pids_.push_back(started->pid);
    for (int i = 0; i < 200 && !std::filesystem::exists(port_file); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    std::ifstream in(port_file);
    std::string port;
    in >> port;
    mcp::McpServerConfig c;
    c.name = name;
    c.url = "http://127.0.0.1:" + port + "/mcp";
    return c;
  }

  // The requests the servers saw, in order.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / "log");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  int count(const std::string& method) const {
    int n = 0;
    for (const auto& r : requests()) n += r["method"] == method;
    return n;
  }
  static bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0; }

  std::filesystem::path dir_;

 private:
  std::string write_script(nlohmann::json script) {
    script["log"] = (dir_ / "log").string();
    auto path = dir_ / ("script" + std::to_string(++scripts_) + ".json");
    std::ofstream(path) << script.dump();
    return path.string();
  }
  int scripts_ = 0;
  std::vector<pid_t> http_pids_;
};

}  // namespace trovik::testing
