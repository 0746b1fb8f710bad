#include "convert/held_text.hpp"

#include <algorithm>

namespace vorlamint {

bool held_text::spill_memory() noexcept {
  if (!spilled_) {
    if (!spill_->open()) {
      return false;
    }
    spilled_ = true;
  }
  if (!spill_->write(memory_.view())) {
    return false;
  }
  memory_.clear();
  return true;
}

bool held_text::append(std::string_view bytes) noexcept {
  if (spill_ == nullptr) {
    if (!memory_.append(bytes)) {
      return false;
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
      return false;
    }
    size_ += n;
    bytes.remove_prefix(n);
  }
  return true;
}

}  // namespace vorlamint
