#include "nolari_files/reveal.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "dispatch/command.hpp"
#include "util/text.hpp"

namespace trovik::nolari_files {
namespace {

std::string env_or_empty(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string expanded(std::string s) {
  if (!s.empty() && s.front() == '~') {
    std::string home = std::getenv("USERPROFILE") ? env_or_empty("USERPROFILE") : env_or_empty("HOME");
    s = home + s.substr(1);
  }
  const std::string token = "%USERPROFILE%";
  for (std::size_t at = s.find(token); at != std::string::npos; at = s.find(token, at)) {
    std::string value = env_or_empty("USERPROFILE");
    s.replace(at, token.size(), value);
    at += value.size();
  }
  return s;
}

}  // namespace

std::string reveal_target(const std::string& text) {
  std::string s(util::trim_unicode(util::lossy_utf8(text)));
  std::size_t a = s.find_first_not_of('"');
  s = a == std::string::npos ? std::string() : s.substr(a, s.find_last_not_of('"') - a + 1);
  std::string trimmed = s;
  s = expanded(s);
  if (s.empty() || s.front() != '/') throw CommandError("Not an absolute path: " + trimmed);
  struct stat st {};
  if (::stat(s.c_str(), &st) != 0) throw CommandError("Nothing exists at " + s);
  if (S_ISDIR(st.st_mode)) return s;
  std::filesystem::path parent = std::filesystem::path(s).parent_path();
  return parent.empty() ? s : parent.string();
}

void reveal_in_file_manager(const std::string& text) {
  std::string folder = reveal_target(text);
  // An argument vector, never a shell: the path is one argument whatever it holds.
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(folder.c_str()), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
    std::string message = error ? error->message : "could not start xdg-open";
    if (error) g_error_free(error);
    throw CommandError(message);
  }
}

}  // namespace trovik::nolari_files
