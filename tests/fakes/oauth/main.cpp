// fake-oauth-sender [options] URL
//   Plays Google and the browser for one authorization URL (install it as the
//   x-scheme-handler/http handler, Exec=fake-oauth-sender --config F %u).
// fake-oauth-sender --serve PORT [options]
//   Serves GET /o/oauth2/v2/auth with Google's 302 redirect, for a real browser.
// Options: --token T, --state same|wrong|missing, --error CODE, --no-fragment,
//   --log FILE (one JSON line per authorization URL handled),
//   --config FILE (a JSON object with the keys token, state, error,
//   no_fragment, log; read at start, so tests can change it between runs).
#include <signal.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "fake_oauth.hpp"
#include "net/http_server.hpp"

namespace {

using trovik::fakes::SenderOptions;

SenderOptions::State parse_state(const std::string& s) {
  if (s == "wrong") return SenderOptions::State::Wrong;
  if (s == "missing") return SenderOptions::State::Missing;
  return SenderOptions::State::Same;
}

void append_log(const std::string& path, const nlohmann::json& line) {
  if (path.empty()) return;
  std::ofstream out(path, std::ios::app);
  out << line.dump() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  SenderOptions options;
  std::string log_path, url;
  int serve_port = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
      return argv[++i];
    };
    try {
      if (a == "--token") options.token = next();
      else if (a == "--state") options.state = parse_state(next());
      else if (a == "--error") options.error = next();
      else if (a == "--no-fragment") options.no_fragment = true;
      else if (a == "--log") log_path = next();
      else if (a == "--serve") serve_port = std::stoi(next());
      else if (a == "--config") {
        std::ifstream in(next());
        auto c = nlohmann::json::parse(in);
        if (c.contains("token")) options.token = c.at("token").get<std::string>();
        if (c.contains("state")) options.state = parse_state(c.at("state").get<std::string>());
        if (c.contains("error") && !c.at("error").is_null()) options.error = c.at("error").get<std::string>();
        if (c.contains("no_fragment")) options.no_fragment = c.at("no_fragment").get<bool>();
        if (c.contains("log")) log_path = c.at("log").get<std::string>();
      } else url = a;
    } catch (const std::exception& e) {
      std::cerr << "fake-oauth-sender: " << e.what() << "\n";
      return 2;
    }
  }

  if (serve_port >= 0) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    trovik::net::HttpServer server("127.0.0.1", static_cast<std::uint16_t>(serve_port),
                                   [&](trovik::net::ServerExchange& ex) {
                                     std::string target(ex.request().target());
                                     std::string full = "http://127.0.0.1" + target;
                                     std::string location = trovik::fakes::google_redirect(full, options);
                                     append_log(log_path, {{"url", full}, {"location", location}});
                                     ex.respond(302, "", {{"Location", location}});
                                   });
    std::cout << "listening on 127.0.0.1:" << server.port() << std::endl;
    int sig = 0;
    sigwait(&stop, &sig);
    return 0;
  }

  if (url.empty()) {
    std::cerr << "fake-oauth-sender: no URL\n";
    return 2;
  }
  auto report = trovik::fakes::deliver_redirect(url, options);
  append_log(log_path, {{"url", report.authorization_url},
                        {"location", report.location},
                        {"callback_status", report.callback_status},
                        {"finish_target", report.finish_target},
                        {"finish_status", report.finish_status},
                        {"finish_body", report.finish_body},
                        {"failure", report.failure}});
  return report.failure.empty() ? 0 : 1;
}
