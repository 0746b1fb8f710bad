#include "convert/held_text.hpp"

#include <algorithm>
#include <cstring>

namespace vorlamint {

void held_text::clear() noexcept {
  memory_.clear();
  spilled_ = false;
  size_ = 0;
  read_ = 0;
}

bool held_text::spill_memory() noexcept {
  if (!spilled_) {
    if (!spill_->open()) {
      return fail(failure::spill_full);
    }
    spilled_ = true;
  }
  if (!spill_->write(memory_.view())) {
    return fail(failure::spill_full);
  }
  memory_.clear();
  return true;
}

bool held_text::rewind() noexcept {
  return spill_->rewind() || fail(failure::spill_read);
}

bool held_text::append(std::string_view bytes) noexcept {
  if (spill_ == nullptr) {
    if (!memory_.append(bytes)) {
      return fail(failure::memory);
    }
    size_ += bytes.size();
    return true;
  }
  // Memory fills up to its limit, then goes to the spill space whole: few,
  // large writes however small the pieces held.
  while (!bytes.empty()) {
    if (memory_.size() >= memory_limit_ && !spill_memory()) {
      return false;
    }
    const std::size_t n =
        std::min(memory_limit_ - memory_.size(), bytes.size());
    if (!memory_.append(bytes.substr(0, n))) {
      return fail(failure::memory);
    }
    size_ += n;
    bytes.remove_prefix(n);
  }
  return true;
}

std::ptrdiff_t held_text::read(std::span<char> into) noexcept {
  const std::uint64_t left = size_ - read_;
  const std::size_t n =
      static_cast<std::size_t>(std::min<std::uint64_t>(left, into.size()));
  if (n == 0) {
    return 0;
  }
  if (!spilled_) {
    std::memcpy(into.data(), memory_.data() + read_, n);
  } else {
    // The first read moves what memory holds to the spill space, which is
    // then read from its start.
    if (read_ == 0 && !(spill_memory() && rewind())) {
      return -1;
    }
    const std::ptrdiff_t got = spill_->read(into.first(n));
    // Past the last byte held, the spill space must be at its end: more
    // bytes than were written would mean those read were not the ones.
    char past = 0;
    if (got <= 0 || static_cast<std::size_t>(got) > n ||
        (read_ + static_cast<std::uint64_t>(got) == size_ &&
         spill_->read({&past, 1}) != 0)) {
      fail(failure::spill_read);
      return -1;
    }
    read_ += static_cast<std::uint64_t>(got);
    return got;
  }
  read_ += n;
  return static_cast<std::ptrdiff_t>(n);
}

}  // namespace vorlamint
