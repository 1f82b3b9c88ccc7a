#pragma once
// What a command's words and paths name beyond a plain place: the whole
// current folder, the home folder's settings and the user's private files.
#include <string_view>

namespace trovik::agent {

// "*", ".*", "./*", ".[!.]*", "." or "./": everything in the current folder.
bool bare_folder_target(std::string_view word);

// By a path below the home folder ("" is the home itself): the private
// places (keys, credentials, browser profiles, keyrings), and those plus
// every dot-file and dot-folder, which commands and file tools must not write.
bool private_home_entry(std::string_view below_home);
bool protected_home_entry(std::string_view below_home);
// A key file by its name: *.pem, *.key, id_rsa and its kin, but no *.pub.
bool private_file_name(std::string_view path);

}  // namespace trovik::agent
