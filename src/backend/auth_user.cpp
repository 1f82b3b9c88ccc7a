#include "backend/auth_user.hpp"

namespace trovik::backend {
namespace {

nlohmann::ordered_json text_or_null(const std::optional<std::string>& s) {
  return s ? nlohmann::ordered_json(*s) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::ordered_json auth_user_json(const AuthUser& user) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["id"] = user.id;
  out["email"] = text_or_null(user.email);
  out["name"] = text_or_null(user.name);
  out["picture"] = text_or_null(user.picture);
  out["plan"] = text_or_null(user.plan);
  return out;
}

std::optional<AuthUser> read_auth_user(const util::RecordReader& outer, std::string_view key) {
  const json* v = outer.optional_value(key);
  if (!v) return std::nullopt;
  auto path = outer.path();
  path.emplace_back(key);
  util::RecordReader r(outer.parsed(), std::move(path), *v, "struct AuthUser");
  AuthUser user;
  user.id = r.required_string("id");
  user.email = r.optional_string("email");
  user.name = r.optional_string("name");
  user.picture = r.optional_string("picture");
  user.plan = r.optional_string("plan");
  return user;
}

bool is_guest_id(const std::string& id) { return id.rfind("guest_", 0) == 0; }

}  // namespace trovik::backend
