// Compacts each file named on the command line in place with the
// page-keeping conversion: for the render test and the parser differential,
// which compare pages before and after. By default through the library's C
// interface (the engine); with --reference, with the whole-text reference
// that the engine must match byte for byte.
#include <vorlamint/vorlamint.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <span>
#include <string>
#include <string_view>

#include "reference/keep_page.hpp"

namespace {

// Keeps the page with the engine, into `kept`.
vorlamint_status keep_with_engine(const std::string& page, std::string& kept) {
  vorlamint_options options;
  vorlamint_options_init(&options);
  options.conversion = VORLAMINT_KEEP_PAGE;
  // The result is never longer than the page.
  kept.assign(page.size(), '\0');
  std::size_t size = 0;
  const vorlamint_status status = vorlamint_compact(
      kept.data(), kept.size(), page.data(), page.size(), &size, &options);
  kept.resize(size);
  return status;
}

// Compacts the file in place; false where it cannot.
bool keep_file(const char* name, bool reference) {
  std::ifstream in(name, std::ios::binary);
  const std::string page{std::istreambuf_iterator<char>(in), {}};
  if (!in.eof() && in.fail()) {
    std::cerr << name << ": cannot be read\n";
    return false;
  }
  in.close();
  std::string kept;
  if (reference) {
    kept = vorlamint::keep_page(page);
  } else if (const vorlamint_status status = keep_with_engine(page, kept);
             status != VORLAMINT_OK) {
    std::cerr << name << ": " << vorlamint_status_message(status) << '\n';
    return false;
  }
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << kept;
  out.close();
  if (!out) {
    std::cerr << name << ": cannot be written\n";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::span<char*> files(argv + 1, argv + argc);
  const bool reference =
      !files.empty() && std::string_view(files.front()) == "--reference";
  if (reference) {
    files = files.subspan(1);
  }
  if (files.empty()) {
    std::cerr << "usage: keep_page_tool [--reference] FILE...\n";
    return 2;
  }
  int status = 0;
  for (const char* name : files) {
    if (!keep_file(name, reference)) {
      status = 1;
    }
  }
  return status;
}
