#include "backend/history.hpp"

#include <chrono>

#include "backend/errors.hpp"
#include "backend/request.hpp"
#include "dispatch/command.hpp"
#include "util/json_read.hpp"
#include "util/url_encode.hpp"

namespace trovik::backend {
namespace {

using nlohmann::json;
constexpr std::chrono::milliseconds kChangesTimeout{10'000};

// Any key given twice fails the reply, wherever it sits.
util::ParsedJson parse_object(std::string_view body) {
  util::ParsedJson parsed = util::parse_noting_duplicates(body);
  if (!parsed.duplicates.empty()) throw std::runtime_error("duplicate field");
  if (!parsed.value.is_object()) throw std::runtime_error("expected an object");
  return parsed;
}

const json& required(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end()) throw std::runtime_error(std::string("missing field `") + key + "`");
  return *it;
}

std::string required_text(const json& o, const char* key) {
  const json& v = required(o, key);
  if (!v.is_string()) throw std::runtime_error("invalid type");
  return v.get<std::string>();
}

std::optional<std::string> optional_text(const json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::runtime_error("invalid type");
  return it->get<std::string>();
}

const json& list_at(const json& v) {
  if (!v.is_array()) throw std::runtime_error("invalid type");
  return v;
}

HistoryConversation read_conversation(const json& o) {
  if (!o.is_object()) throw std::runtime_error("invalid type");
  HistoryConversation c;
  c.id = required_text(o, "id");
  c.title = optional_text(o, "title");
  c.created_at = required_text(o, "created_at");
  c.updated_at = required_text(o, "updated_at");
  if (auto it = o.find("message_count"); it != o.end() && !it->is_null()) {
    // The parser keeps integers written without fraction or exponent as
    // integers; anything else (or out of the signed range) is a float.
    if (it->is_number_integer()) c.message_count = it->get<std::int64_t>();
    else throw std::runtime_error("invalid type");
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
      throw std::runtime_error("out of range");
  }
  c.app = optional_text(o, "app");
  c.kind = optional_text(o, "kind");
  return c;
}

std::vector<HistoryConversation> read_conversations(const json& v) {
  std::vector<HistoryConversation> out;
  for (const auto& e : list_at(v)) out.push_back(read_conversation(e));
  return out;
}

// The session token, or the sentence that nothing was sent.
std::string token_of(const BackendClient& backend) {
  auto token = current_session_token(backend);
  if (!token) throw CommandError("Not signed in");
  return *token;
}

struct Outcome {
  const char* not_found = nullptr;  // the 404 sentence, when the operation has one
  const char* failing;              // "... ({})" without its parenthesis
};

// Sends and applies the status rules; returns the success body.
std::string exchange(const BackendClient& backend, BackendRequest request, const Outcome& outcome) {
  request.bearer = token_of(backend);
  auto result = send_backend(backend, request);
  if (auto* error = std::get_if<net::TransportError>(&result)) throw CommandError(describe_network_error(*error));
  const auto& response = std::get<net::HttpResponse>(result);
  if (outcome.not_found && response.status == 404) throw CommandError(outcome.not_found);
  if (!response.success())
    throw CommandError(std::string(outcome.failing) + " (" + std::to_string(response.status) + ")");
  return response.body;
}

template <class F>
auto parse_or(const char* sentence, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const CommandError&) {
    throw;
  } catch (const std::exception&) {
    throw CommandError(std::string(sentence) + ": error decoding response body");
  }
}

std::string limit_query(std::optional<std::uint32_t> limit) {
  return limit ? "?limit=" + std::to_string(*limit) : std::string();
}

}  // namespace

std::vector<HistoryConversation> parse_conversations_reply(std::string_view body) {
  auto parsed = parse_object(body);
  return read_conversations(required(parsed.value, "conversations"));
}

std::vector<HistoryMessage> parse_messages_reply(std::string_view body) {
  auto parsed = parse_object(body);
  std::vector<HistoryMessage> out;
  for (const auto& e : list_at(required(parsed.value, "messages"))) {
    if (!e.is_object()) throw std::runtime_error("invalid type");
    out.push_back({required_text(e, "id"), required_text(e, "role"), required_text(e, "content"),
                   required_text(e, "created_at")});
  }
  return out;
}

json parse_stats_reply(std::string_view body) {
  auto parsed = parse_object(body);
  return required(parsed.value, "stats");
}

HistoryChanges parse_history_changes(std::string_view body) {
  auto parsed = parse_object(body);
  const json& o = parsed.value;
  HistoryChanges out;
  out.now = required_text(o, "now");
  if (auto it = o.find("conversations"); it != o.end()) out.conversations = read_conversations(*it);
  if (auto it = o.find("deleted"); it != o.end()) {
    for (const auto& e : list_at(*it)) {
      if (!e.is_string()) throw std::runtime_error("invalid type");
      out.deleted.push_back(e.get<std::string>());
    }
  }
  return out;
}

const dispatch::Fields<HistoryConversation>& record_fields(const HistoryConversation*) {
  using C = HistoryConversation;
  static const dispatch::Fields<C> fields{"HistoryConversation",
                                          {{"id", &C::id},
                                           {"title", &C::title},
                                           {"created_at", &C::created_at},
                                           {"updated_at", &C::updated_at},
                                           {"message_count", &C::message_count},
                                           {"app", &C::app},
                                           {"kind", &C::kind}}};
  return fields;
}

const dispatch::Fields<HistoryMessage>& record_fields(const HistoryMessage*) {
  using M = HistoryMessage;
  static const dispatch::Fields<M> fields{
      "HistoryMessage", {{"id", &M::id}, {"role", &M::role}, {"content", &M::content}, {"created_at", &M::created_at}}};
  return fields;
}

const dispatch::Fields<HistoryChanges>& record_fields(const HistoryChanges*) {
  using H = HistoryChanges;
  static const dispatch::Fields<H> fields{
      "HistoryChanges", {{"now", &H::now}, {"conversations", &H::conversations}, {"deleted", &H::deleted}}};
  return fields;
}

std::vector<HistoryConversation> fetch_conversations(const BackendClient& backend, std::optional<std::uint32_t> limit) {
  BackendRequest r{"GET", "/api/history/conversations" + limit_query(limit), std::nullopt, std::nullopt, std::nullopt};
  auto body = exchange(backend, r, {nullptr, "Failed to load conversations"});
  return parse_or("Failed to parse conversations", [&] { return parse_conversations_reply(body); });
}

std::vector<HistoryMessage> fetch_conversation_messages(const BackendClient& backend, const std::string& id,
                                                        std::optional<std::uint32_t> limit) {
  BackendRequest r{"GET", "/api/history/conversations/" + util::encode_path_segment(id) + "/messages" + limit_query(limit),
                   std::nullopt, std::nullopt, std::nullopt};
  auto body = exchange(backend, r,
                       {"That conversation could not be found - it may have been deleted.",
                        "Failed to load conversation"});
  return parse_or("Failed to parse messages", [&] { return parse_messages_reply(body); });
}

void delete_backend_conversation(const BackendClient& backend, const std::string& id) {
  BackendRequest r{"DELETE", "/api/history/conversations/" + util::encode_path_segment(id), std::nullopt, std::nullopt,
                   std::nullopt};
  exchange(backend, r,
           {"That conversation could not be found - it may already be deleted.", "Failed to delete conversation"});
}

json fetch_history_stats(const BackendClient& backend) {
  BackendRequest r{"GET", "/api/history/stats", std::nullopt, std::nullopt, std::nullopt};
  auto body = exchange(backend, r, {nullptr, "Failed to load stats"});
  return parse_or("Failed to parse stats", [&] { return parse_stats_reply(body); });
}

HistoryChanges fetch_history_changes(const BackendClient& backend, const std::optional<std::string>& since) {
  std::string path = "/api/history/changes";
  if (since) path += "?since=" + util::encode_query_value(*since);
  BackendRequest r{"GET", path, std::nullopt, std::nullopt, kChangesTimeout};
  auto body = exchange(backend, r, {nullptr, "Failed to sync history"});
  return parse_or("Failed to parse history changes", [&] { return parse_history_changes(body); });
}

}  // namespace trovik::backend
