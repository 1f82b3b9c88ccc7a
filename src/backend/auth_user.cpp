#include "backend/auth_user.hpp"

namespace trovik::backend {

const dispatch::Fields<AuthUser>& record_fields(const AuthUser*) {
  using U = AuthUser;
  static const dispatch::Fields<U> fields{"AuthUser",
                                          {{"id", &U::id, {.required = true}},
                                           {"email", &U::email},
                                           {"name", &U::name},
                                           {"picture", &U::picture},
                                           {"plan", &U::plan}}};
  return fields;
}

std::optional<AuthUser> read_auth_user(const util::RecordReader& outer, std::string_view key) {
  const json* v = outer.optional_value(key);
  if (!v) return std::nullopt;
  return dispatch::read_record<AuthUser>(*v, dispatch::ReadAt{&outer.parsed(), outer.path()}.child(std::string(key)));
}

bool is_guest_id(const std::string& id) { return id.rfind("guest_", 0) == 0; }

}  // namespace trovik::backend
