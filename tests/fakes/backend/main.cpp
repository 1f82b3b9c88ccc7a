// fake-backend [--port N] [--script FILE] [--log FILE]
// Serves the scripted backend on 127.0.0.1 until SIGINT or SIGTERM. Prints
// "listening on 127.0.0.1:<port>" once it accepts requests.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "fake_backend.hpp"

int main(int argc, char** argv) {
  std::uint16_t port = 47900;
  std::optional<std::filesystem::path> log_file;
  std::optional<std::string> script_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--port") port = static_cast<std::uint16_t>(std::stoi(argv[i + 1]));
    else if (flag == "--script") script_file = argv[i + 1];
    else if (flag == "--log") log_file = argv[i + 1];
    else {
      std::cerr << "unknown flag " << flag << "\n";
      return 2;
    }
  }
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);  // before any thread starts
  try {
    trovik::fakes::FakeBackend fake(port, log_file);
    if (script_file) {
      std::ifstream in(*script_file);
      auto script = nlohmann::json::parse(in);
      fake.script_json(script.is_object() && script.contains("replies") ? script.at("replies") : script);
    }
    std::cout << "listening on 127.0.0.1:" << fake.port() << std::endl;
    int sig = 0;
    sigwait(&stop_signals, &sig);
    fake.stop();
  } catch (const std::exception& e) {
    std::cerr << "fake-backend: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
