// Prints the page bindings' contract file from the registered commands and
// events:
// `make contract` writes it to frontend/src/shortcuts/contract.ts.
#include <cstdio>

#include "dispatch/contract_ts.hpp"
#include "lib/commands.hpp"

int main() {
  trovik::register_all_commands();
  std::fputs(trovik::dispatch::render_typescript_contract(trovik::dispatch::declared_commands(),
                                                        trovik::dispatch::declared_events())
                 .c_str(),
             stdout);
  return 0;
}
