// The many-files command: one run for a whole list of pages.
#pragma once

#include "io/file.hpp"

namespace vorlamint::cli {

// Runs vorlamint-many for the command line `argv` and returns the exit
// status: 0 when every file was written, -1 when writing any failed, else
// 1 when any was not written or the command line was wrong.
int run_many(int argc, const io::os_char* const* argv) noexcept;

}  // namespace vorlamint::cli
