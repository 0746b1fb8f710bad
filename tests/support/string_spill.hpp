// Spill space in a string, for tests: it can also refuse to open, run out
// of room, or give back other bytes than it took while saying it succeeded.
#pragma once

#include <algorithm>
#include <string>

#include "convert/held_text.hpp"

namespace vorlamint::check {

class string_spill final : public spill_space {
 public:
  // How it goes wrong without saying so.
  enum class lie {
    none,
    keeps_half,  // a write keeps half of its bytes
    ends_early,  // reading ends halfway through
    gives_more,  // reading gives a byte more at the end
  };
  bool can_open = true;
  std::size_t room = std::string::npos;
  lie lies = lie::none;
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
    bytes_ +=
        lies == lie::keeps_half ? bytes.substr(0, bytes.size() / 2) : bytes;
    return true;
  }
  bool rewind() noexcept override {
    at_ = 0;
    return true;
  }
  std::ptrdiff_t read(std::span<char> buffer) noexcept override {
    const std::string given = lies == lie::ends_early
                                  ? bytes_.substr(0, bytes_.size() / 2)
                              : lies == lie::gives_more ? bytes_ + "+"
                                                        : bytes_;
    const std::size_t n = std::min(buffer.size(), given.size() - at_);
    given.copy(buffer.data(), n, at_);
    at_ += n;
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

}  // namespace vorlamint::check
