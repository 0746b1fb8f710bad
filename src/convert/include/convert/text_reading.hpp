// The text-reading rules, applied by the tool itself on every platform:
// every carriage return is dropped and the first Ctrl-Z ends the input.
// compact_stream applies them to the raw bytes it is fed. (The text-mode
// writing rule, a line feed written as a carriage return and a line feed,
// never applies: the result holds no line feed.)
#pragma once

namespace vorlamint {

inline constexpr char end_of_text = '\x1a';  // Ctrl-Z

}  // namespace vorlamint
