#pragma once
// Standard error pointed at a temporary file for the life of the object, so
// a test reads the diagnostic lines the code under test wrote.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace testing {

class CapturedStderr {
 public:
  CapturedStderr() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) { ::dup2(::fileno(file_), STDERR_FILENO); }
  ~CapturedStderr() {
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    std::fclose(file_);
  }
  std::vector<std::string> lines() {
    std::rewind(file_);
    std::vector<std::string> out;
    std::string line;
    for (int c; (c = std::fgetc(file_)) != EOF;) {
      if (c != '\n') {
        line += char(c);
        continue;
      }
      out.push_back(line);
      line.clear();
    }
    if (!line.empty()) out.push_back(line + "<no newline>");
    return out;
  }

 private:
  std::FILE* file_;
  int saved_;
};

}  // namespace testing
