// What the commands say about a file, in one place.
#pragma once

#include "io/compact_file.hpp"

namespace vorlamint::cli {

// Says what came of compacting `input` into `output`, naming the file
// concerned, and returns the exit status that goes with it: 0, 1 when the
// output was not written, -1 when writing it failed.
int report(const io::file_outcome& outcome, io::os_path input,
           io::os_path output) noexcept;

}  // namespace vorlamint::cli
