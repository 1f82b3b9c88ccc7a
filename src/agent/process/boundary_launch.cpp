// trovik-launch: puts the command boundary it is given on itself, then runs
// the command, which inherits it with everything it starts. The app puts
// it in front of the agent's shell; it knows nothing of the guard's rules.
//
//   trovik-launch [--abi N] [--write P]... [--hide P]... [--keep P]...
//                 [--device P]... [--unix P]... [--deny-truncate] -- PROGRAM ARGS...
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "agent/process/landlock_rules.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::size_t next = 0;
  auto rules = trovik::agent::boundary::from_arguments(args, next);
  if (!rules || next >= args.size()) {
    std::fprintf(stderr, "trovik-launch: usage: trovik-launch [rules] -- program [args]\n");
    return 125;
  }
  // A boundary that cannot be put in place runs nothing.
  if (auto failed = trovik::agent::boundary::apply(*rules)) {
    std::fprintf(stderr, "trovik-launch: the command boundary could not be set up (%s)\n", failed->c_str());
    return 125;
  }
  std::vector<char*> exec_args;
  for (std::size_t i = next; i < args.size(); ++i) exec_args.push_back(argv[1 + i]);
  exec_args.push_back(nullptr);
  ::execv(exec_args[0], exec_args.data());
  std::perror("trovik-launch: exec");
  return 127;
}
