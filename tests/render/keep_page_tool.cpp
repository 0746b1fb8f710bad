// Compacts each file named on the command line in place, with the
// page-keeping reference: for the render test, which compares pages before
// and after in a browser.
#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>

#include "reference/keep_page.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: keep_page_tool FILE...\n";
    return 2;
  }
  int status = 0;
  for (const char* name : std::span(argv + 1, argv + argc)) {
    std::ifstream in(name, std::ios::binary);
    const std::string page{std::istreambuf_iterator<char>(in), {}};
    if (!in.eof() && in.fail()) {
      std::cerr << name << ": cannot be read\n";
      status = 1;
      continue;
    }
    in.close();
    const std::string kept = vorlamint::keep_page(page);
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << kept;
    out.close();
    if (!out) {
      std::cerr << name << ": cannot be written\n";
      status = 1;
    }
  }
  return status;
}
