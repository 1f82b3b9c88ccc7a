#pragma once
// memory_api and writing_api: the pages' reach into a fixed part of the
// account API, with the session token kept on this side.
#include <string>

namespace trovik::scrivo {

bool is_memory_endpoint(const std::string& path);
bool is_writing_endpoint(const std::string& path);

void register_account_proxy_commands();

}  // namespace trovik::scrivo
