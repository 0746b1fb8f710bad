#include "convert/held_text.hpp"

#include <algorithm>

namespace vorlamint {

bool held_text::append(std::string_view bytes) noexcept {
  if (!spilled_) {
    const std::size_t room =
        spill_ == nullptr
            ? bytes.size()
            : memory_limit_ - std::min(memory_limit_, memory_.size());
    const std::size_t n = std::min(room, bytes.size());
    if (!memory_.append(bytes.substr(0, n))) {
      return false;
    }
    bytes.remove_prefix(n);
    if (bytes.empty()) {
      return true;
    }
    if (!spill_->open()) {
      return false;
    }
    spilled_ = true;
  }
  return spill_->write(bytes);
}

}  // namespace vorlamint
