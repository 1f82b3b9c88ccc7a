#pragma once
// Code given inline to an interpreter, judged by what it may reach: pure
// modules, the file functions of the modules it models (what reads, what
// deletes or overwrites), files opened for writing by name, and the rest,
// which the check cannot read.
#include <string>
#include <string_view>
#include <vector>

namespace trovik::agent {

enum class CodeLanguage { Python, Node, Perl, Ruby, Php, Awk };

struct CodeReading {
  bool destroys = false;            // it deletes or overwrites files whose names the check does not know
  bool unreadable = false;          // it reaches something the check does not model: a program, an unknown module, a computed name
  std::vector<std::string> writes;  // the files it opens for writing, as written in the code
  bool network = false;             // it reaches the network
};

CodeReading read_inline_code(CodeLanguage language, std::string_view code);

}  // namespace trovik::agent
