// What the commands say about a file, in one place.
#pragma once

#include "io/compact_file.hpp"

namespace vorlamint::cli {

// How a message shows a path.
enum class shown {
  as_given,  // the bytes the command line gave
  escaped,   // escaped(), so that every message is one line
};

// Says what came of compacting `input` into `output`, naming the file
// concerned, and returns the exit status that goes with it: 0, 1 when the
// output was not written, -1 when writing it failed.
int report(const io::file_outcome& outcome, io::os_path input,
           io::os_path output, shown paths = shown::as_given) noexcept;

// `path` with each control character (below 0x20, and 0x7F) written as \t,
// \n, \r or \xHH (two lowercase hexadecimal digits) and each backslash as
// two, so that it reads back unambiguously. On Windows, where the backslash
// separates folders and no file name holds a control character, backslashes
// stay as they are. Throws std::bad_alloc.
io::os_string escaped(io::os_path path);

}  // namespace vorlamint::cli
