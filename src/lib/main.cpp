#include "lib/run.hpp"

// program_main: the whole program is `run`.
int main(int argc, char** argv) { return trovik::run(argc, argv); }
