#pragma once
// Words that name what a command acts on, beyond plain paths: the whole
// current folder, the home folder's settings and the user's private files.
// All take one lower-cased word with its quotes already gone.
#include <string_view>

namespace trovik::agent {

// "*", ".*", "./*", ".[!.]*", "." or "./": everything in the current folder.
bool bare_folder_target(std::string_view word);

// A file or folder among the home folder's dot-files: ~/.bashrc, $HOME/.ssh/x.
bool home_dot_path(std::string_view word);

// The folders of keys, credentials and browser profiles, and key files
// (*.pem, id_*), also inside an option such as -F f=@~/.ssh/id_rsa.
bool names_private_file(std::string_view word);

// By a path below the home folder ("" is the home itself): the private
// places (keys, credentials, browser profiles, keyrings), and those plus
// every dot-file and dot-folder, which commands and file tools must not write.
bool private_home_entry(std::string_view below_home);
bool protected_home_entry(std::string_view below_home);
// A key file by its name: *.pem, *.key, id_rsa and its kin, but no *.pub.
bool private_file_name(std::string_view path);

}  // namespace trovik::agent
