// One conversion of a text that arrives in pieces, of either kind: what the
// library, the file layer and the WebAssembly module hold.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "convert/compact_stream.hpp"
#include "convert/page_stream.hpp"

namespace vorlamint {

enum class conversion : std::uint8_t {
  compact,    // the blind conversion: indentation, comments, line breaks
  keep_page,  // what a browser shows stays as it was
};

class converter {
 public:
  // The spill spaces serve the blind conversion only: the page-keeping one
  // holds a few bytes at most.
  converter(output_sink sink, conversion c, kernel k,
            spill_spaces spill = {}) noexcept
      : engine_(start(sink, c, k, spill)) {}

  stream_status feed(std::string_view raw) noexcept {
    return with_engine([raw](auto& e) noexcept { return e.feed(raw); });
  }

  stream_status finish() noexcept {
    return with_engine([](auto& e) noexcept { return e.finish(); });
  }

  // Whether a Ctrl-Z has ended the text (in the blind conversion only):
  // what is fed after it is ignored.
  bool ended() const noexcept {
    const auto* blind = std::get_if<compact_stream>(&engine_);
    return blind != nullptr && blind->ended();
  }

 private:
  // Calls `f` with the engine. Not std::visit, which may throw: the
  // variant always holds one of the two, as no constructor of theirs throws.
  template <typename F>
  stream_status with_engine(F f) noexcept {
    if (auto* keeping = std::get_if<page_stream>(&engine_)) {
      return f(*keeping);
    }
    return f(*std::get_if<compact_stream>(&engine_));
  }

  using engine = std::variant<compact_stream, page_stream>;

  // The engine for `c`, made in place: replacing one alternative of a
  // variant by another may throw, making one cannot.
  static engine start(output_sink sink, conversion c, kernel k,
                      spill_spaces spill) noexcept {
    if (c == conversion::keep_page) {
      return engine(std::in_place_type<page_stream>, sink, k, spill.memory);
    }
    return engine(std::in_place_type<compact_stream>, sink, k, spill);
  }

  engine engine_;
};

}  // namespace vorlamint
