#include <clocale>
#include <iostream>

#include "cli/run.h"

int main(int argc, char** argv) {
  // Host names and labels may be lower-cased beyond ASCII.
  std::setlocale(LC_CTYPE, "C.UTF-8");
  return pw::cli::run(argc, argv, std::cout, std::cerr);
}
