// Spill space for held bytes: an unnamed temporary file that the system
// deletes once closed, even when the process is killed.
#pragma once

#include "convert/held_text.hpp"
#include "io/file.hpp"

namespace vorlamint::io {

class scratch_spill final : public spill_space {
 public:
  bool open() noexcept override {
    return scratch_ ? truncate_file(scratch_) : open_scratch(scratch_);
  }
  bool write(std::string_view bytes) noexcept override {
    return write_all(scratch_, bytes);
  }
  bool rewind() noexcept override { return rewind_file(scratch_); }
  std::ptrdiff_t read(std::span<char> buffer) noexcept override {
    return read_some(scratch_, buffer);
  }

 private:
  file scratch_;
};

}  // namespace vorlamint::io
