// Names for temporary files that a user recognises: ".NAME.XXXXXX" beside
// the file they will replace.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace vorlamint::cli {

// The next of a sequence of well-mixed numbers (splitmix64).
inline std::uint64_t next_seed(std::uint64_t x) noexcept {
  x += 0x9e3779b97f4a7c15u;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// `folder` (empty, or ending in a separator), a dot, `name` cut to leave room
// for the rest, a dot and six letters and digits drawn from `seed`. The
// suffix need not be secret: the caller creates the file exclusively and
// tries another name on a clash.
template <typename Char>
std::basic_string<Char> temp_name(const std::basic_string<Char>& folder,
                                  std::basic_string<Char> name,
                                  std::uint64_t seed) {
  static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  name.resize(std::min<std::size_t>(name.size(), 200));
  std::basic_string<Char> temp = folder;
  temp += Char('.');
  temp += name;
  temp += Char('.');
  for (int i = 0; i < 6; ++i) {
    temp += Char(digits[(seed >> (6 * i)) % 36]);
  }
  return temp;
}

}  // namespace vorlamint::cli
