// Spill space in a string, for tests: it can also refuse to open or run out
// of room.
#pragma once

#include <algorithm>
#include <string>

#include "convert/held_text.hpp"

namespace vorlamint::check {

class string_spill final : public spill_space {
 public:
  bool can_open = true;
  std::size_t room = std::string::npos;
  int opened = 0;

  bool open() noexcept override {
    ++opened;
    bytes_.clear();
    return can_open;
  }
  bool write(std::string_view bytes) noexcept override {
    if (!bytes.empty() && bytes_.size() + bytes.size() > room) {
      return false;
    }
    bytes_ += bytes;
    return true;
  }
  bool rewind() noexcept override {
    at_ = 0;
    return true;
  }
  std::ptrdiff_t read(std::span<char> buffer) noexcept override {
    const std::size_t n = std::min(buffer.size(), bytes_.size() - at_);
    bytes_.copy(buffer.data(), n, at_);
    at_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace vorlamint::check
