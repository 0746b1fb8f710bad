// Compacting many files in one call, each with compact_file's guarantees,
// many times faster than a call each: the outputs are committed together,
// a batch at a time.
#pragma once

#include <cstddef>
#include <span>

#include "io/compact_file.hpp"

namespace vorlamint::io {

struct file_pair {
  os_path input;
  os_path output;  // the same path as the input: in place
  // The input's state as the caller saw it; where it no longer matches, the
  // pair is left alone (check_expected). Null for none.
  const file_state* expected = nullptr;
};

// Told each file's outcome, by the file's index in the list, once it is
// known: not always in the order of the list.
struct files_report {
  void* context;
  void (*report)(void* context, std::size_t index,
                 file_outcome&& outcome) noexcept;
};

// Compacts each pair's input into its output, as compact_file would, by
// conversion `c` with kernel `k`. Each output is written once at most: a
// later pair with the same output (through any name) is done already where
// its input is the same file too, and else fails with
// VORLAMINT_CANNOT_OPEN_OUTPUT. At most files_at_once() files are open at a
// time, however long the list.
void compact_files(std::span<const file_pair> pairs, kernel k,
                   vorlamint_conversion c, interrupts how,
                   files_report report) noexcept;

// The same with the fastest kernel this processor offers.
void compact_files(std::span<const file_pair> pairs, vorlamint_conversion c,
                   interrupts how, files_report report) noexcept;

}  // namespace vorlamint::io
