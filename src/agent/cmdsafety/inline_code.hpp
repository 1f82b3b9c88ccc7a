#pragma once
// Code given inline to an interpreter, judged by what it may reach: only
// pure modules, no calls by computed names, files opened to read or to
// write names the caller then judges as targets.
#include <string>
#include <string_view>
#include <vector>

namespace trovik::agent {

enum class CodeLanguage { Python, Node, Perl, Ruby, Php, Awk };

struct CodeReading {
  bool plain = true;                // nothing beyond pure work, reads and the writes below
  std::vector<std::string> writes;  // the files it opens for writing, as written in the code
  bool network = false;             // it reaches the network
};

CodeReading read_inline_code(CodeLanguage language, std::string_view code);

}  // namespace trovik::agent
