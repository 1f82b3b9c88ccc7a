#include "writing_area.hpp"

#include "util/url_encode.hpp"

namespace trovik::fakes {
using nlohmann::json;

namespace {

constexpr std::string_view kArea = "/api/writing/";
constexpr std::string_view kDictionary = "/api/writing/dictionary";
constexpr std::string_view kPrefs = "/api/writing/prefs";

AreaReply error(unsigned status, std::string text) { return {status, json{{"error", std::move(text)}}}; }
const AreaReply kOk{200, json{{"ok", true}}};

std::optional<json> parse_object(const std::string& body) {
  json parsed = json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

}  // namespace

std::optional<AreaReply> WritingArea::answer(const std::string& method, const std::string& path,
                                             const std::optional<std::string>& authorization, const std::string& body) {
  if (path.rfind(kArea, 0) != 0) return std::nullopt;
  const std::string bearer = "Bearer ";
  if (!authorization || authorization->rfind(bearer, 0) != 0 || authorization->size() == bearer.size())
    return error(401, "Not signed in");
  Account& account = accounts_[authorization->substr(bearer.size())];
  if (path == kDictionary) return dictionary(account, method, body);
  if (path.rfind(std::string(kDictionary) + "/", 0) == 0) return word(account, method, path.substr(kDictionary.size() + 1));
  if (path == kPrefs) return prefs(account, method, body);
  return error(404, "Not found");
}

AreaReply WritingArea::word(Account& account, const std::string& method, const std::string& encoded) {
  if (method != "DELETE") return error(405, "Method not allowed");
  auto word = util::percent_decode(encoded);
  if (!word || word->empty()) return error(400, "Bad word");
  account.words.erase(*word);
  return kOk;
}

AreaReply WritingArea::dictionary(Account& account, const std::string& method, const std::string& body) {
  if (method == "GET") {
    json words = json::array();
    for (const auto& word : account.words) words.push_back({{"word", word}});
    return {200, json{{"words", words}}};
  }
  if (method != "POST") return error(405, "Method not allowed");
  auto request = parse_object(body);
  if (!request || !request->contains("words") || !request->at("words").is_array()) return error(400, "words must be a list");
  for (const auto& word : request->at("words"))
    if (word.is_string()) account.words.insert(word.get<std::string>());
  return kOk;
}

AreaReply WritingArea::prefs(Account& account, const std::string& method, const std::string& body) {
  if (method == "GET") return {200, json{{"prefs", account.prefs}}};
  if (method != "PUT") return error(405, "Method not allowed");
  auto request = parse_object(body);
  if (!request) return error(400, "prefs must be an object");
  if (request->contains("picky") && request->at("picky").is_boolean()) account.prefs["picky"] = request->at("picky");
  if (request->contains("disabledRules") && request->at("disabledRules").is_array())
    account.prefs["disabledRules"] = request->at("disabledRules");
  return kOk;
}

}  // namespace trovik::fakes
