// Bytes the conversion must keep until a later byte decides their fate: the
// line that starts with blanks, until its line feed or the end, and the open
// comment, until its closing marker or the end. Every such byte goes through
// this one store, so that how it is kept can change in one place.
#pragma once

#include <cstddef>
#include <string_view>

#include "convert/byte_buffer.hpp"

namespace vorlamint {

class held_text {
 public:
  // Appends `bytes`; on false (no memory) nothing was appended.
  bool append(std::string_view bytes) noexcept;
  void clear() noexcept;
  bool empty() const noexcept { return bytes_.empty(); }

  // Hands the held bytes in order to `consume`, a function taking a
  // std::string_view and returning false to stop; returns false if it did.
  template <typename Consume>
  bool replay(Consume consume) const {
    return bytes_.empty() || consume(bytes_.view());
  }

 private:
  byte_buffer bytes_;
};

}  // namespace vorlamint
