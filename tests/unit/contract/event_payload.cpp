// An event is sent only through its descriptor, with the payload it
// declares: another payload does not compile.
#include <string>

#include "dispatch/events.hpp"

namespace trovik::fault {

struct Levels {
  float mic = 0;
  float system = 0;
};

const dispatch::Fields<Levels>& record_fields(const Levels*) {
  static const dispatch::Fields<Levels> fields{"FaultLevels", {{"mic", &Levels::mic}, {"system", &Levels::system}}};
  return fields;
}

inline const dispatch::Event<Levels> kLevels{"fault-levels"};

void send(platform::App& app) {
#ifdef CONTRACT_FAULT
  dispatch::emit(app, kLevels, std::string("loud"));
#else
  dispatch::emit(app, kLevels, Levels{0.5F, 0.25F});
#endif
}

}  // namespace trovik::fault
