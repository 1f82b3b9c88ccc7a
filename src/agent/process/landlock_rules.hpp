#pragma once
// The kernel's part of the command boundary, built in the app: a Landlock
// ruleset over the file system (and, where the kernel has them, signals and
// sockets) that the launcher puts on itself before it runs a command.
#include <sys/types.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace trovik::agent::boundary {

// What the process may do. Paths are absolute and canonical.
struct Rules {
  int abi = 0;                            // the Landlock version to use
  std::vector<std::string> writable;      // write, create, delete, rename, link, truncate beneath
  std::vector<std::string> hidden;        // neither read nor run, also beneath a writable place
  std::vector<std::string> kept;          // readable, never writable, also beneath a writable place
  std::vector<std::string> devices;       // device files (or folders of them) read, written and controlled
  std::vector<std::string> unix_sockets;  // folders whose named sockets may be connected to
  bool operator==(const Rules&) const = default;
};

// `path` is `folder` or lies inside it, component-wise.
bool at_or_inside(const std::string& path, const std::string& folder);

// The highest Landlock version this kernel offers; 0 without Landlock.
int kernel_landlock_abi();

// A ruleset as the kernel holds it, for any number of commands: the
// launcher is handed its descriptor. A folder on the way to a place it
// hides is granted entry by entry, so an entry made there afterwards has no
// rule yet: such a folder's change makes the ruleset stale.
class Ruleset {
 public:
  static std::variant<std::shared_ptr<const Ruleset>, std::string> build(const Rules& rules);
  ~Ruleset();
  Ruleset(const Ruleset&) = delete;
  Ruleset& operator=(const Ruleset&) = delete;

  // The descriptor; close-on-exec here, the launcher's own in the child.
  const int fd;
  // An entry was made, removed or renamed in a folder granted entry by entry.
  bool stale() const;

  // A folder as it stood when its entries were granted.
  struct Listed {
    std::string path;
    dev_t dev;
    ino_t ino;
    timespec mtime;
  };

 private:
  Ruleset(int fd, std::vector<Listed> listed, bool settled) : fd(fd), listed_(std::move(listed)), settled_(settled) {}
  std::vector<Listed> listed_;
  bool settled_;
};

}  // namespace trovik::agent::boundary
