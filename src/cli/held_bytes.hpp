// Bytes that must wait until the input has been read: kept in memory up to a
// limit and beyond it in an unnamed temporary file, so that memory stays
// bounded however much waits. The file is the system's to delete, so not
// even a killed run leaves it behind.
#pragma once

#include <cstddef>
#include <string_view>

#include "cli/file.hpp"
#include "convert/byte_buffer.hpp"

namespace vorlamint::cli {

class held_bytes {
 public:
  static constexpr std::size_t default_memory_limit = std::size_t{4} << 20;

  explicit held_bytes(std::size_t memory_limit = default_memory_limit) noexcept
      : memory_limit_(memory_limit) {}

  enum class status { ok, no_space, failed };

  // Adds `bytes` after those held. no_space when neither memory nor a
  // temporary file can take them.
  status append(std::string_view bytes) noexcept;

  // Writes every byte held, in order, to `output`: ok or failed.
  status copy_to(file& output) noexcept;

 private:
  std::size_t memory_limit_;
  byte_buffer memory_;  // the first bytes held
  file spilled_;        // the rest, once memory is full
};

// Copies `from`, from its current position to its end, to `to`.
bool copy_contents(file& from, file& to) noexcept;

}  // namespace vorlamint::cli
