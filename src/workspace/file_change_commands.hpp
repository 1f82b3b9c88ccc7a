#pragma once

namespace trovik::workspace {

// fs_write_text_file, fs_write_base64, fs_create_file, fs_create_dir,
// fs_rename, fs_delete, fs_reveal, fs_open_default.
void register_file_change_commands();

}  // namespace trovik::workspace
