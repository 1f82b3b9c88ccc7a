#pragma once
// What a terminal session tells its page: its output, and its shell's end.
#include <cstdint>
#include <optional>
#include <string>

#include "dispatch/events.hpp"

namespace trovik::terminal {

struct PtyOutput {
  std::string id;
  std::string data;
};
const dispatch::Fields<PtyOutput>& record_fields(const PtyOutput*);

struct PtyExit {
  std::string id;
  std::optional<std::uint32_t> code;  // none when the wait failed
};
const dispatch::Fields<PtyExit>& record_fields(const PtyExit*);

inline const dispatch::Event<PtyOutput> kPtyOutput{"pty-output"};
inline const dispatch::Event<PtyExit> kPtyExit{"pty-exit"};

}  // namespace trovik::terminal
