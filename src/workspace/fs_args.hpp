#pragma once
// The argument of the file browser's commands that act on one path.
#include <string>

#include "dispatch/record.hpp"

namespace trovik::workspace {

struct FsPathArgs {
  std::string path;
};
inline const dispatch::Fields<FsPathArgs>& record_fields(const FsPathArgs*) {
  static const dispatch::Fields<FsPathArgs> fields{"FsPathArgs", {{"path", &FsPathArgs::path}}};
  return fields;
}

}  // namespace trovik::workspace
