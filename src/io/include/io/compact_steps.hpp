// The steps of compact_file, inside the file layer: for compact_files,
// which commits many outputs together.
#pragma once

#include "convert/kernels.hpp"
#include "io/compact_file.hpp"
#include "io/output.hpp"

namespace vorlamint::io {

// The system's error number behind `status`, just after the step that
// failed with it: for the failures of an open, a read or a write; 0 for
// the others, which no system call explains.
int error_behind(vorlamint_status status) noexcept;

// VORLAMINT_ALREADY_CHANGED where `expected` is given and the open `input`
// no longer matches it: another file, another size, another change.
vorlamint_status check_expected(const file& input,
                                const file_state* expected) noexcept;

// What a list's walks keep for the next file's (walk_memo).
struct walk_memos {
  walk_memo input;
  walk_memo output;
};

// Opens the input and prepares the output; set output.how first.
vorlamint_status open_file(os_path input_path, os_path output_path, file& input,
                           output_target& output,
                           walk_memos* memos = nullptr) noexcept;
// Converts the input into the output by conversion `c`, then closes the
// input.
vorlamint_status convert_file(file& input, output_target& output, kernel k,
                              vorlamint_conversion c) noexcept;
// What a commit of `output` came to.
file_outcome outcome_of(commit_status committed,
                        output_target& output) noexcept;
// What a run that came to `status` before its commit came to: a copy left
// unfinished by an earlier run may have been finished, or kept.
file_outcome outcome_of(vorlamint_status status,
                        output_target& output) noexcept;

}  // namespace vorlamint::io
