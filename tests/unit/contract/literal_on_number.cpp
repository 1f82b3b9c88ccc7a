// A literal union names the values of a text member; on any other member
// the field list does not compile, so a record cannot say one type on the
// page while its member holds another.
#include <cstdint>
#include <string>

#include "dispatch/record.hpp"

namespace trovik::fault {

inline constexpr dispatch::Union kSize{"SizeName", "small", "large"};

struct Sized {
  std::string label;
  std::uint64_t size = 0;
};

const dispatch::Fields<Sized>& record_fields(const Sized*) {
  static const dispatch::Fields<Sized> fields{"Sized",
                                              {{"label", &Sized::label, dispatch::literal(kSize)},
#ifdef CONTRACT_FAULT
                                               {"size", &Sized::size, dispatch::literal(kSize)}
#else
                                               {"size", &Sized::size}
#endif
                                              }};
  return fields;
}

}  // namespace trovik::fault
