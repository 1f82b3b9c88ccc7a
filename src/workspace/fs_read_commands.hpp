#pragma once

namespace trovik::workspace {

// fs_home_dir, fs_list_dir, fs_parent_dir, fs_search_files, fs_file_info,
// fs_read_text_file, fs_read_data_url.
void register_fs_read_commands();

}  // namespace trovik::workspace
