/*
 * Passes the arguments and standard streams to cli::run and returns its exit status.
 */
#include <iostream>

#include "cli/run.h"

int main(int argc, char** argv) { return pw::cli::run(argc, argv, std::cout, std::cerr); }
