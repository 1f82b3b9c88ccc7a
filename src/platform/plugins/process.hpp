#pragma once
// The "process" plugin: `restart` relaunches the program (the AppImage when
// APPIMAGE names one, else this executable) with the same arguments and ends
// this process through App::exit(0).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/app.hpp"

namespace trovik::platform {

std::unique_ptr<Plugin> process_plugin();

// A relaunched process waits here until the one that started it has gone, so
// the single-instance check doesn't hand it over to the dying one. The
// plugin's init() calls it; start-up may call it earlier. Returns at once
// when this process was not started by a restart.
void wait_for_restarted_parent();

namespace process {
// The program a restart runs: `appimage` when set, else /proc/self/exe.
std::string restart_program(const char* appimage);
// This process's arguments, argv[0] included, from /proc/self/cmdline.
std::vector<std::string> own_arguments();
// Starts `program` with `args` (args[0] is replaced by `program`) and marks
// it as the successor of this process. Returns the error text, "" on success.
std::string spawn_successor(const std::string& program, const std::vector<std::string>& args);
}  // namespace process

}  // namespace trovik::platform
