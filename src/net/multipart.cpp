/*
 * Builds the whole body in one string, each part as a boundary line, its headers, a blank line and
 * the value, and returns it with the content type naming that boundary.
 */
#include "net/multipart.hpp"

namespace trovik::net {

FormBody multipart_form(const std::vector<FormPart>& parts, const std::string& boundary) {
  FormBody out{"multipart/form-data; boundary=" + boundary, ""};
  for (const auto& part : parts) {
    out.body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
    if (part.filename) out.body += "; filename=\"" + *part.filename + "\"";
    out.body += "\r\n";
    if (part.content_type) out.body += "Content-Type: " + *part.content_type + "\r\n";
    out.body += "\r\n" + part.value + "\r\n";
  }
  out.body += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace trovik::net
