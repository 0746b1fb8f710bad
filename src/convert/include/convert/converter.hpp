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
      : engine_(std::in_place_type<compact_stream>, sink, k, spill) {
    // (Making a stream allocates nothing: the first is cheap to replace.)
    if (c == conversion::keep_page) {
      engine_.emplace<page_stream>(sink, k, spill.memory);
    }
  }

  stream_status feed(std::string_view raw) noexcept {
    return std::visit([raw](auto& e) noexcept { return e.feed(raw); }, engine_);
  }

  stream_status finish() noexcept {
    return std::visit([](auto& e) noexcept { return e.finish(); }, engine_);
  }

  // Whether a Ctrl-Z has ended the text (in the blind conversion only):
  // what is fed after it is ignored.
  bool ended() const noexcept {
    const auto* blind = std::get_if<compact_stream>(&engine_);
    return blind != nullptr && blind->ended();
  }

 private:
  std::variant<compact_stream, page_stream> engine_;
};

}  // namespace vorlamint
