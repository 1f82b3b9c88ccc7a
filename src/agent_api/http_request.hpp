#pragma once
// One request of the agent API as read off its connection, and the checks
// it must pass before its JSON-RPC message is looked at.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent_api/agent_api_config.hpp"

namespace trovik::agent_api {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct AgentApiRequest {
  std::string method;
  std::string target;
  HeaderList headers;
  std::string body;
};

inline constexpr std::size_t kMaxHeaderBytes = 32768;
inline constexpr std::size_t kMaxBodyBytes = 1000000;

std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line);
// The first header of that (lower-case) name, compared without ASCII case.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view lower_name);

// The request line and headers of a header block (before CR LF CR LF);
// nothing without a request line of two words.
std::optional<AgentApiRequest> parse_request_head(std::string_view head);
// The first Content-Length as a number, 0 when missing or not a number.
std::uint64_t content_length(const HeaderList& headers);

struct HttpAnswer {
  std::string status;  // "403 Forbidden"
  std::string body;
};
// The first failed check's answer, or nothing when the request may go on.
std::optional<HttpAnswer> check_request(const AgentApiRequest& request, const AgentApiConfig& config);

// Status line, the four headers and the body, as one piece.
std::string http_response(const HttpAnswer& answer);
extern const char* const kAcceptedResponse;
extern const char* const kParseErrorBody;

}  // namespace trovik::agent_api
