/*
 * Passes the command line, wide on Windows, to run_many and exits with its result.
 */
#include "cli/many.hpp"

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
  return vorlamint::cli::run_many(argc, argv);
}
#else
int main(int argc, char** argv) { return vorlamint::cli::run_many(argc, argv); }
#endif
