#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "dispatch/record.hpp"
#include "util/json_read.hpp"

namespace trovik::backend {

using nlohmann::json;

// The signed-in account.
struct AuthUser {
  std::string id;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::optional<std::string> picture;
  std::optional<std::string> plan;

  bool operator==(const AuthUser&) const = default;
};

// The five keys in their fixed order, absent fields as null; read back with
// `id` required and a null text as none.
const dispatch::Fields<AuthUser>& record_fields(const AuthUser*);

// Reads the member of `outer` named `key` as an AuthUser; absent when the
// member is missing or null. Throws std::runtime_error with the reader's
// description.
std::optional<AuthUser> read_auth_user(const util::RecordReader& outer, std::string_view key);

// A user id beginning with "guest_" is a guest account, not a sign-in.
bool is_guest_id(const std::string& id);

}  // namespace trovik::backend
