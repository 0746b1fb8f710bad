// Compacts standard input to standard output through the C++ wrapper.
#include <iostream>
#include <iterator>
#include <string>
#include <vorlamint/vorlamint.hpp>

int main() {
  const std::string text{std::istreambuf_iterator<char>(std::cin),
                         std::istreambuf_iterator<char>()};
  std::cout << vorlamint::compact(text);
  return 0;
}
