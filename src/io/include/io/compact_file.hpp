// Compacting one file into another, or in place, with every guarantee the
// output layer gives: the one call the command and the library's file call
// share. The commands see this header and compact_files.hpp of the file
// layer, and nothing of the conversion: hence the kernel is only declared,
// and the conversion is chosen by the public header's vorlamint_conversion.
#pragma once

#include "io/file.hpp"
#include "io/output_place.hpp"
#include "vorlamint/vorlamint.h"

namespace vorlamint {
enum class kernel : int;
}  // namespace vorlamint

namespace vorlamint::io {

// What a file call came to: VORLAMINT_OK or one of the file call's
// statuses, as the public header documents them.
struct file_outcome {
  vorlamint_status status = VORLAMINT_OK;
  // Where the complete result was kept after writing it into the output
  // itself failed midway (its journal, which the next run on the output
  // applies); empty otherwise.
  os_string kept;
  // The system's error number behind a failed open, read or write (errno,
  // or its nearest value on Windows); 0 where there is none.
  int error = 0;
  // A copy into the output that an earlier run left unfinished was found
  // and finished first.
  bool finished_earlier = false;
};

// Compacts the file `input` into `output` (the same path: in place) by
// conversion `c` (VORLAMINT_COMPACT for any value but VORLAMINT_KEEP_PAGE)
// with kernel `k`, which must be one of supported_kernels(). The process's
// signals are the output layer's only with interrupts::handled. With
// `expected`, an input that is no longer in that state is left alone
// (VORLAMINT_ALREADY_CHANGED).
file_outcome compact_file(os_path input, os_path output, kernel k,
                          vorlamint_conversion c, interrupts how,
                          const file_state* expected = nullptr) noexcept;

// The blind conversion (VORLAMINT_COMPACT) with the fastest kernel this
// processor offers.
file_outcome compact_file(os_path input, os_path output,
                          interrupts how) noexcept;

}  // namespace vorlamint::io
