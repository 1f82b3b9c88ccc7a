#pragma once
// The language a background job reads its input in now: that of the newest
// process under the job that holds the job's standard input, read from /proc.
#include <sys/types.h>

#include <string_view>

#include "agent/cmdsafety/classify.hpp"

namespace trovik::agent {

// The language of a program by its name: a shell, Python, Node, Perl, Ruby or PHP.
LineLanguage language_of_program(std::string_view name);

// Unknown when the job is gone or no process of it holds its input.
LineLanguage job_language(pid_t job_pid);

}  // namespace trovik::agent
