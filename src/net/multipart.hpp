#pragma once
// A multipart/form-data body (RFC 7578) for HttpRequest, which carries bytes.
#include <optional>
#include <string>
#include <vector>

namespace trovik::net {

struct FormPart {
  std::string name;
  std::string value;
  std::optional<std::string> filename;
  std::optional<std::string> content_type;
};

struct FormBody {
  std::string content_type;  // "multipart/form-data; boundary=..."
  std::string body;
};

// `boundary` must not occur in any value; a random one of 32 hexadecimal
// digits does not in practice.
FormBody multipart_form(const std::vector<FormPart>& parts, const std::string& boundary);

}  // namespace trovik::net
