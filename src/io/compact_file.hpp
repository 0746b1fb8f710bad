// Compacting one file into another, or in place, with every guarantee the
// output layer gives: the one call the command and the library's file call
// share.
#pragma once

#include "convert/kernels.hpp"
#include "io/file.hpp"
#include "io/output.hpp"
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
  // The system's error number behind a failed open, read or write (errno,
  // or its nearest value on Windows); 0 where there is none.
  int error = 0;
  // A copy into the output that an earlier run left unfinished was found
  // and finished first.
  bool finished_earlier = false;
};

// Compacts the file `input` into `output` (the same path: in place) with
// kernel `k`, which must be one of supported_kernels(). The process's
// signals are the output layer's only with interrupts::handled. With
// `expected`, an input that is no longer in that state is left alone
// (VORLAMINT_ALREADY_CHANGED).
file_outcome compact_file(os_path input, os_path output, kernel k,
                          interrupts how,
                          const file_state* expected = nullptr) noexcept;

// VORLAMINT_ALREADY_CHANGED where `expected` is given and the open `input`
// no longer matches it: another file, another size, another change.
vorlamint_status check_expected(const file& input,
                                const file_state* expected) noexcept;

// The steps of compact_file, for a caller that commits many outputs
// together. Set output.how first.
//
// What a list's walks keep for the next file's (walk_memo).
struct walk_memos {
  walk_memo input;
  walk_memo output;
};

// Opens the input and prepares the output.
vorlamint_status open_file(os_path input_path, os_path output_path, file& input,
                           output_target& output,
                           walk_memos* memos = nullptr) noexcept;
// Converts the input into the output, then closes the input.
vorlamint_status convert_file(file& input, output_target& output,
                              kernel k) noexcept;
// What a commit of `output` came to.
file_outcome outcome_of(commit_status committed,
                        output_target& output) noexcept;

}  // namespace vorlamint::io
