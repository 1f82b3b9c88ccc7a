// Prints the model server script filled with the values of the JSON object on
// standard input (ScriptValues' member names; "places" holds ScriptPlaces'),
// each member left out keeping its default, so a test can run the very script
// the app sends against loopback stand-ins.
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "kaggle_model/server_script.hpp"

using trovik::kaggle_model::ScriptPlaces;
using trovik::kaggle_model::ScriptValues;

namespace {

template <typename T>
void take(const nlohmann::json& from, const char* name, T& into) {
  if (from.contains(name)) into = from.at(name).get<T>();
}

ScriptPlaces places_from(const nlohmann::json& j) {
  ScriptPlaces p;
  take(j, "ollama_releases", p.ollama_releases);
  take(j, "cloudflared_releases", p.cloudflared_releases);
  take(j, "model_hub", p.model_hub);
  take(j, "work_dir", p.work_dir);
  take(j, "install_dir", p.install_dir);
  take(j, "model_dir", p.model_dir);
  take(j, "ollama_port", p.ollama_port);
  take(j, "proxy_port", p.proxy_port);
  take(j, "self_test_base", p.self_test_base);
  take(j, "minute_seconds", p.minute_seconds);
  take(j, "watch_seconds", p.watch_seconds);
  return p;
}

ScriptValues values_from(const nlohmann::json& j) {
  ScriptValues v;
  take(j, "topic", v.topic);
  take(j, "api_key", v.api_key);
  take(j, "hf_token", v.hf_token);
  take(j, "model_repo", v.model_repo);
  take(j, "tag_2gpu", v.tag_2gpu);
  take(j, "tag_1gpu", v.tag_1gpu);
  take(j, "file_2gpu", v.file_2gpu);
  take(j, "file_1gpu", v.file_1gpu);
  take(j, "idle_minutes", v.idle_minutes);
  take(j, "max_minutes", v.max_minutes);
  take(j, "context_tokens", v.context_tokens);
  take(j, "topic_service", v.topic_service);
  take(j, "ollama_sha256", v.ollama_sha256);
  take(j, "cloudflared_sha256", v.cloudflared_sha256);
  if (j.contains("places")) v.places = places_from(j.at("places"));
  return v;
}

}  // namespace

int main() {
  try {
    const std::string input(std::istreambuf_iterator<char>(std::cin), {});
    auto values = values_from(nlohmann::json::parse(input));
    std::cout << trovik::kaggle_model::fill_server_script(trovik::kaggle_model::model_server_template(), values);
    return 0;
  } catch (const nlohmann::json::exception& e) {
    std::cerr << "fill-model-script: " << e.what() << "\n";
    return 2;
  }
}
