// Compacting one file into another, or in place, with every guarantee the
// output layer gives: the one call the command and the library's file call
// share.
#pragma once

#include "convert/kernels.hpp"
#include "io/file.hpp"
#include "io/output_place.hpp"

namespace vorlamint::io {

// What a file call came to. The order is the order of the steps.
enum class file_failure {
  none,
  cannot_open_input,
  cannot_open_output,
  no_memory,  // what must wait fits nowhere; the output untouched
  cannot_read,
  cannot_write,  // the output as it was, unless `kept` says otherwise
};

struct file_outcome {
  file_failure failure = file_failure::none;
  // Where the complete result was kept after writing it into the output
  // itself failed midway; empty otherwise.
  os_string kept;
};

// Compacts the file `input` into `output` (the same path: in place) with
// kernel `k`, which must be one of supported_kernels(). The process's
// signals are the output layer's only with interrupts::handled.
file_outcome compact_file(os_path input, os_path output, kernel k,
                          interrupts how) noexcept;

}  // namespace vorlamint::io
