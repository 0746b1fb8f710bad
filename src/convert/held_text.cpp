#include "convert/held_text.hpp"

namespace vorlamint {

bool held_text::append(std::string_view bytes) noexcept {
  return bytes_.append(bytes);
}

void held_text::clear() noexcept { bytes_.clear(); }

}  // namespace vorlamint
