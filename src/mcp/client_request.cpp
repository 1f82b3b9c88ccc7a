// One JSON-RPC request over either transport, and how its failures read.
#include "mcp/client.hpp"

namespace trovik::mcp {

bool is_reply_to(const Json& v, std::uint64_t id) {
  if (!v.is_object() || !v.contains("id")) return false;
  const Json& rid = v["id"];
  if (rid.is_number_unsigned()) return rid.get<std::uint64_t>() == id;
  // A signed id is checked for its sign before the cast, since -1 would otherwise wrap to a huge
  // unsigned number. The string "7" and the float 7.0 do not match request 7.
  return rid.is_number_integer() && rid.get<std::int64_t>() >= 0 &&
         static_cast<std::uint64_t>(rid.get<std::int64_t>()) == id;
}

Text McpClient::request(const std::string& method, const Json& params, std::chrono::milliseconds timeout,
                       const Cancel& cancel) {
  // Each request takes a new number, even if the one before failed, so a late reply cannot be
  // mistaken for this one's.
  const std::uint64_t id = ++counter_;
  Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
  auto reply = is_stdio() ? stdio_exchange(id, message, timeout, cancel) : http_exchange(id, message, timeout, cancel);
  if (!reply) return util::fail(reply.error().message + " (" + method + ")");
  // An error wins over a result if the reply holds both. A reply with neither gives null, which
  // counts as success.
  if (reply->contains("error")) {
    const Json& e = (*reply)["error"];
    if (e.is_object() && e.contains("message") && e["message"].is_string())
      return util::fail("MCP error: " + e["message"].get<std::string>());
    return util::fail("MCP error: " + e.dump());
  }
  return reply->contains("result") ? (*reply)["result"] : Json(nullptr);
}

void McpClient::notify(const std::string& method, const Json& params, std::chrono::milliseconds http_timeout) {
  // Without an id the message asks for no reply, so the counter stays as it is.
  Json message = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
  // Its outcome is not looked at: a server that refuses it still serves.
  if (is_stdio())
    (void)stdio_send(message);
  else
    (void)http_post(message, http_timeout);
}

}  // namespace trovik::mcp
