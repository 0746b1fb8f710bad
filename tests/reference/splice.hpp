// Bounded splice primitives: build a new text in a caller's buffer by
// cutting spans out of a source text or replacing a pattern in it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vorlamint {

// Both primitives empty `destination` and build their result from its start.
// The size of `destination` is its capacity, terminating zero included, and
// is checked before every append. On success they return the result, a view
// into `destination` that is followed there by a zero byte. When the result
// would not fit they return std::nullopt ("no result"), and `destination`
// holds the terminated prefix appended before the check that failed; an empty
// `destination` cannot even hold the terminator and gives no result untouched.
// Zero bytes in the source are ordinary bytes. `destination` must not overlap
// `source`; markers and patterns must not be empty. They never throw or
// allocate.

// Deletes every span from `opening` through the next `closing`, which is
// searched from the first byte of `opening` on, so the two may share bytes.
// An `opening` with no `closing` after it is kept, with the rest of the text.
std::optional<std::string_view> cut_between(std::span<char> destination,
                                            std::string_view source,
                                            std::string_view opening,
                                            std::string_view closing) noexcept;

// Replaces every occurrence of `pattern`, leftmost first and never
// overlapping, by `replacement`.
std::optional<std::string_view> replace_all(
    std::span<char> destination, std::string_view source,
    std::string_view pattern, std::string_view replacement) noexcept;

}  // namespace vorlamint
