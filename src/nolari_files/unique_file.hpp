#pragma once
// Writing a new file under a name that is not taken yet.
#include <filesystem>
#include <string>

namespace trovik::nolari_files {

// Creates `folder` with its parents, then writes `bytes` under
// safe_file_name(name), or under "{stem}-{n}{ext}" for the first free n
// (1 to 9999, then a random UUID). The bytes go to a hidden temporary file
// first and are moved onto the name only if it is still free, so a file
// that appears meanwhile is never overwritten and a failed write leaves no
// half file. Throws CommandError("Could not create {}: {}") or
// CommandError("Could not write {}: {}").
std::filesystem::path write_unique_file(const std::filesystem::path& folder, const std::string& name,
                                        const std::string& bytes);

}  // namespace trovik::nolari_files
