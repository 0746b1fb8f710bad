// Names for temporary files that a user recognises: ".NAME.XXXXXX" beside
// the file they will replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vorlamint::io {

// The next of a sequence of well-mixed numbers (splitmix64).
inline std::uint64_t next_seed(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// Whether `c` continues a character begun before it: a UTF-8 continuation
// byte, or the second half of a UTF-16 surrogate pair.
template <typename Char>
constexpr bool continues_character(Char c) noexcept {
  if constexpr (sizeof(Char) == 1) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
  } else {
    return c >= 0xdc00 && c <= 0xdfff;
  }
}

// How much of `name` may stand with `suffix` more characters within
// `max_length`: cut between characters, never inside one.
template <typename Char>
std::size_t kept_length(const std::basic_string<Char>& name, std::size_t suffix,
                        std::size_t max_length) noexcept {
  std::size_t keep = name.size();
  if (keep + suffix > max_length) {
    keep = max_length > suffix ? max_length - suffix : 0;
    while (keep > 0 && continues_character(name[keep])) {
      --keep;
    }
  }
  return keep;
}

// A dot, `name` cut where needed so that the whole stays within
// `max_length` characters (cut between characters, never inside one), a
// dot and six letters and digits drawn from `seed`. The suffix need not be
// secret: the caller creates the file exclusively and tries another name on
// a clash.
template <typename Char>
std::basic_string<Char> temp_name(const std::basic_string<Char>& name,
                                  std::uint64_t seed, std::size_t max_length) {
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  constexpr std::size_t suffix = 1 + 1 + 6;
  std::basic_string<Char> temp(1, Char('.'));
  temp.append(name, 0, kept_length(name, suffix, max_length));
  temp += Char('.');
  for (int i = 0; i < 6; ++i) {
    temp += Char(digits[(seed >> (6 * i)) % 36]);
  }
  return temp;
}

// The name of the journal beside the output `name`: a dot, `name` cut as
// temp_name cuts it, and ".vorlamint-journal". One name for one output, so
// that a later run finds it.
template <typename Char>
std::basic_string<Char> journal_name(const std::basic_string<Char>& name,
                                     std::size_t max_length) {
  static constexpr char suffix[] = ".vorlamint-journal";
  constexpr std::size_t suffix_length = sizeof suffix - 1;
  std::basic_string<Char> journal(1, Char('.'));
  journal.append(name, 0, kept_length(name, 1 + suffix_length, max_length));
  journal.append(suffix, suffix + suffix_length);
  return journal;
}

// What one try of a temporary name came to.
enum class name_try { done, taken, refused, failed };

// Calls `try_name` with temporary names for `name` (see temp_name), drawn
// one after another from `seed`, until one is not already taken; returns
// the first answer that is not `taken`, or `failed` after 100 taken names.
// Throws std::bad_alloc.
template <typename Char, typename TryName>
name_try try_fresh_names(const std::basic_string<Char>& name,
                         std::size_t max_length, std::uint64_t seed,
                         TryName try_name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = next_seed(seed);
    const name_try result = try_name(temp_name(name, seed, max_length));
    if (result != name_try::taken) {
      return result;
    }
  }
  return name_try::failed;
}

}  // namespace vorlamint::io
