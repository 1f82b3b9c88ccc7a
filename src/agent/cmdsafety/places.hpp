#pragma once
// The one table of places: what the command boundary hides or keeps
// unwritable, which writes and appends the guard asks about, and the package
// caches everyday builds write. Read by the boundary, the command walk and
// the file tools, so that the three never disagree about a place.
#include <string>
#include <string_view>
#include <vector>

namespace trovik::agent::places {

// The uses of a place, one bit each.
enum Use : unsigned {
  kHidden = 1u << 0,       // unreadable inside the boundary; a file tool's read asks
  kPrivate = 1u << 1,      // read by a line that also sends: the guard asks (every hidden place is private)
  kNotWritable = 1u << 2,  // never writable by the boundary, also beneath a writable place
  kAppendAsks = 1u << 3,   // an append there asks as an overwrite does
  kProtected = 1u << 4,    // a write or delete there asks (commands and file tools)
  kCache = 1u << 5,        // a package cache: writable by the boundary, made when missing
};

struct HomePlace {
  std::string_view below_home;  // a path below the home folder
  unsigned uses;
};

// The rows, each a place below the home folder.
const std::vector<HomePlace>& home_places();

// The uses of a path given below the home folder ("" is the home itself):
// the rows it is at or inside, and every dot-entry and ~/bin protected.
// Inside ~/.ssh the public parts (*.pub, known_hosts, config) are not hidden.
unsigned home_uses(std::string_view below_home);

// The uses of an absolute path, with `home` the user's home folder; 0
// outside it. Compared as the file system does, case and all.
unsigned path_uses(std::string_view absolute_path, std::string_view home);

// A file whose appended lines a program runs later wherever it lies: *.pth.
bool append_runs_code(std::string_view path);

// The rows that have `use`, below the home folder.
std::vector<std::string> rows_with(unsigned use);

// Inside ~/.ssh, the entries that stay readable.
bool public_ssh_entry(std::string_view name);

// Folders every user may write and that hold nothing of the home folder's.
const std::vector<std::string_view>& temporary_folders();
// The device files a shell writes (and, for a terminal, controls).
const std::vector<std::string_view>& shell_devices();
// The system's own folders: a write there changes the machine.
const std::vector<std::string_view>& system_folders();

// `path` is `folder` or lies inside it, component-wise.
bool at_or_inside(std::string_view path, std::string_view folder);

}  // namespace trovik::agent::places
