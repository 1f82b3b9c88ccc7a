#pragma once

namespace trovik {

// The whole life of the process; returns the exit status.
int run(int argc, char** argv);

}  // namespace trovik
