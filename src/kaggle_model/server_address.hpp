#pragma once
// The model server's announced address: taken only with this start's
// signature and only inside the tunnel domain, so that nobody else who can
// publish to the topic receives the access key.
#include <optional>
#include <string>
#include <string_view>

namespace trovik::kaggle_model {

// "nrm-" and 32 lower-case hexadecimal digits from 16 random bytes.
std::string new_progress_topic();
// HMAC-SHA256 in lower-case hex over topic "\n" address, keyed with the
// access key's characters.
std::string address_signature(std::string_view topic, std::string_view address, std::string_view access_key);
// The address of a message "https://host[:port] mac" when the signature
// matches and the host is the tunnel domain or below it; else nothing.
std::optional<std::string> verified_server_address(std::string_view message, std::string_view topic,
                                                   std::string_view access_key, std::string_view tunnel_domain);

}  // namespace trovik::kaggle_model
