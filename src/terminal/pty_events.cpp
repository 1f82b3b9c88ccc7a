/*
 * Names the fields of the two event payloads; each table is built on first use, and the pointer
 * argument only selects the overload.
 */
#include "terminal/pty_events.hpp"

namespace trovik::terminal {

const dispatch::Fields<PtyOutput>& record_fields(const PtyOutput*) {
  static const dispatch::Fields<PtyOutput> fields{"PtyOutput", {{"id", &PtyOutput::id}, {"data", &PtyOutput::data}}};
  return fields;
}

const dispatch::Fields<PtyExit>& record_fields(const PtyExit*) {
  static const dispatch::Fields<PtyExit> fields{"PtyExit", {{"id", &PtyExit::id}, {"code", &PtyExit::code}}};
  return fields;
}

}  // namespace trovik::terminal
