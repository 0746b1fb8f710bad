// Compacting one file into another, or in place, with every guarantee the
// output layer gives: the one call the command and the library's file call
// share.
#pragma once

#include "convert/kernels.hpp"
#include "io/file.hpp"
#include "io/output_place.hpp"
#include "vorlamint/vorlamint.h"

namespace vorlamint::io {

// What a file call came to: VORLAMINT_OK or one of the file call's
// statuses, as the public header documents them.
struct file_outcome {
  vorlamint_status status = VORLAMINT_OK;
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
