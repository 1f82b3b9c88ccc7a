// Prints the page bindings' contract file from the registered commands and
// events, or with the argument "records" the records file from the described
// records: `make contract` writes them to frontend/src/shortcuts/contract.ts
// and frontend/src/shortcuts/records.ts.
#include <cstdio>
#include <string_view>

#include "dispatch/contract_ts.hpp"
#include "lib/commands.hpp"

int main(int argc, char** argv) {
  namespace dispatch = trovik::dispatch;
  trovik::register_all_commands();
  bool records = argc > 1 && std::string_view(argv[1]) == "records";
  auto text = records ? dispatch::typescript_records() : dispatch::typescript_contract();
  std::fputs(text.c_str(), stdout);
  return 0;
}
