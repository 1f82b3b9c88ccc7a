#include "kaggle_model/notebook.hpp"

#include <chrono>

#include "context/build_settings.hpp"
#include "kaggle_model/model_http.hpp"
#include "util/json_depth.hpp"
#include "util/json_text.hpp"
#include "util/text.hpp"
#include "util/url_encode.hpp"

namespace trovik::kaggle_model {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

std::string api_url(const std::string& path) { return std::string(build::notebook_api_url) + "/" + path; }

}  // namespace

std::string kaggle_error_text(std::uint16_t status, std::string_view body) {
  if (status == 401 || status == 403)
    return std::string("Kaggle rejected the token. Create a new one at ") + build::notebook_web_url +
           " -> Settings -> API -> Create new token, and paste it here.";
  if (status == 404) return "not_found";
  if (status == 429) return "Kaggle says too many requests right now - wait a minute and try again.";
  std::string detail(util::first_chars(body, 200));
  json parsed = util::parse_bounded_json(body);
  if (parsed.is_object()) {
    auto m = parsed.find("message");
    if (m != parsed.end() && m->is_string() && util::has_non_space(m->get_ref<const std::string&>()))
      detail = m->get<std::string>();
  }
  return "Kaggle answered HTTP " + std::to_string(status) + ": " + detail;
}

util::Result<json> kaggle_api_get(const std::string& token, const std::string& path) {
  auto request = model_request("GET", api_url(path));
  request.headers = {{"Authorization", "Bearer " + token}};
  request.total_timeout = 20s;
  auto result = build_model_http_client().send(request);
  if (auto* e = std::get_if<net::TransportError>(&result)) return util::fail("Could not reach Kaggle: " + e->message);
  const auto& response = std::get<net::HttpResponse>(result);
  if (!response.success()) return util::fail(kaggle_error_text(response.status, response.body));
  std::string fault;
  json body = util::parse_bounded_json(response.body, &fault);
  if (body.is_discarded()) return util::fail("Unexpected answer from Kaggle: " + fault);
  return body;
}

util::Result<std::string> detect_kaggle_username(const std::string& token) {
  auto list = kaggle_api_get(token, "kernels/list?group=profile&pageSize=5");
  if (!list) return util::fail(list.error().message);
  if (list->is_array()) {
    for (const auto& item : *list) {
      if (!item.is_object()) continue;
      auto ref = item.find("ref");
      if (ref == item.end() || !ref->is_string()) continue;
      const auto& text = ref->get_ref<const std::string&>();
      std::string owner = text.substr(0, text.find('/'));
      if (!owner.empty()) return owner;
    }
  }
  return util::fail(
      "Your account has no notebooks yet, so the username could not be detected - type it in (it is the name in "
      "your Kaggle profile URL).");
}

util::Result<KernelStatus> fetch_kernel_status(const KaggleModelConfig& config) {
  auto answer = kaggle_api_get(config.kaggle_token, "kernels/status?userName=" +
                                                        util::url_encode_component(config.kaggle_username) +
                                                        "&kernelSlug=" + util::url_encode_component(config.kernel_slug));
  if (!answer) {
    if (answer.error().message == "not_found") return KernelStatus{"not_found", ""};
    return util::fail(answer.error().message);
  }
  KernelStatus out{"unknown", ""};
  if (answer->is_object()) {
    if (auto s = answer->find("status"); s != answer->end() && s->is_string())
      out.status = util::lower_text(s->get<std::string>());
    if (auto m = answer->find("failureMessage"); m != answer->end() && m->is_string())
      out.failure_message = m->get<std::string>();
  }
  return out;
}

nlohmann::ordered_json kernel_push_body(const KaggleModelConfig& config, const std::string& script) {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["slug"] = config.kaggle_username + "/" + config.kernel_slug;
  body["newTitle"] = config.kernel_slug;
  body["text"] = script;
  body["language"] = "python";
  body["kernelType"] = "script";
  body["isPrivate"] = true;
  body["enableGpu"] = true;
  body["enableInternet"] = true;
  for (const char* key :
       {"datasetDataSources", "competitionDataSources", "kernelDataSources", "modelDataSources", "categoryIds"})
    body[key] = nlohmann::ordered_json::array();
  body["machineShape"] = "NvidiaTeslaT4";
  return body;
}

util::Result<std::string> push_kernel(const KaggleModelConfig& config, const std::string& script) {
  auto request = model_request("POST", api_url("kernels/push"));
  request.headers = {{"Authorization", "Bearer " + config.kaggle_token}, {"Content-Type", "application/json"}};
  request.body = kernel_push_body(config, script).dump();
  request.total_timeout = 60s;
  auto result = build_model_http_client().send(request);
  if (auto* e = std::get_if<net::TransportError>(&result)) return util::fail("Could not reach Kaggle: " + e->message);
  const auto& response = std::get<net::HttpResponse>(result);
  if (!response.success()) return util::fail(kaggle_error_text(response.status, response.body));
  json body = util::parse_bounded_json(response.body);
  if (!body.is_object()) return std::string();
  if (auto e = body.find("error"); e != body.end() && e->is_string() && !e->get_ref<const std::string&>().empty())
    return util::fail("Kaggle refused the push: " + e->get<std::string>());
  return util::json_text_or(body, "ref");
}

std::vector<std::pair<std::string, std::string>> parse_topic_event(std::string_view body) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!body.empty()) {
    auto nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    body = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
    json event = util::parse_bounded_json(line);
    if (!event.is_object()) continue;
    auto kind = event.find("event");
    auto id = event.find("id");
    auto message = event.find("message");
    if (kind == event.end() || *kind != "message" || id == event.end() || !id->is_string() ||
        message == event.end() || !message->is_string())
      continue;
    out.emplace_back(id->get<std::string>(), message->get<std::string>());
  }
  return out;
}

util::Result<std::string> poll_topic(const std::string& topic) {
  auto request = model_request("GET", std::string(build::topic_service_url) + "/" + topic + "/json?poll=1&since=all");
  request.total_timeout = 15s;
  auto result = build_model_http_client().send(request);
  if (auto* e = std::get_if<net::TransportError>(&result)) return util::fail(e->message);
  const auto& response = std::get<net::HttpResponse>(result);
  if (!response.success()) return util::fail("HTTP " + std::to_string(response.status));
  return response.body;
}

util::Result<ProbeResult> probe_model_server(const std::string& url, const std::string& access_key) {
  if (url.empty()) return util::fail("no server address yet");
  auto started = std::chrono::steady_clock::now();
  auto request = model_request("GET", without_trailing_slashes(url) + "/api/tags");
  request.headers = {{"Authorization", "Bearer " + access_key}};
  request.total_timeout = 8s;
  auto result = build_model_http_client().send(request);
  if (auto* e = std::get_if<net::TransportError>(&result)) return util::fail("not reachable: " + e->message);
  const auto& response = std::get<net::HttpResponse>(result);
  if (response.status == 401) return util::fail("the server rejected the access key");
  if (!response.success()) return util::fail("not running (HTTP " + std::to_string(response.status) + ")");
  std::string fault;
  json body = util::parse_bounded_json(response.body, &fault);
  if (body.is_discarded()) return util::fail(fault);
  auto latency = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  if (body.is_object())
    if (auto models = body.find("models"); models != body.end() && models->is_array())
      for (const auto& m : *models) {
        if (!m.is_object()) continue;
        auto name = m.find("name");
        if (name != m.end() && name->is_string() && name->get_ref<const std::string&>().rfind("research", 0) == 0)
          return ProbeResult{latency, name->get<std::string>()};
      }
  return util::fail("the server is up but the model is not loaded yet");
}

}  // namespace trovik::kaggle_model
