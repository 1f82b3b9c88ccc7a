#include "documents/pdf_text.hpp"
#include "lib/run.hpp"

// program_main: the whole program is `run`, unless this process was started
// to read a PDF's text.
int main(int argc, char** argv) {
  if (auto status = trovik::documents::run_pdf_extractor(argc, argv)) return *status;
  return trovik::run(argc, argv);
}
