// The command-line driver: one run of the tool.
#pragma once

#include "io/file.hpp"

namespace vorlamint::cli {

// Runs the tool for the command line `argv` (argv[0] is the program) and
// returns the exit status: 0 on success, 1 when nothing was written, -1
// when writing the output failed.
int run(int argc, const io::os_char* const* argv) noexcept;

}  // namespace vorlamint::cli
