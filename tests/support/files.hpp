// Whole files written and read back, and folders of their own, for the
// tests of the file layer and of the library's file calls.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vorlamint::check {

inline void write_file(const std::filesystem::path& path,
                       const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A new folder in the temporary folder, named `prefix` and a random number:
// tests that run at the same time, in this build or another, each get
// their own.
inline std::filesystem::path new_folder(const std::string& prefix) {
  static std::random_device seed;
  std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                 (prefix + std::to_string(seed()));
  std::filesystem::create_directories(folder);
  return folder;
}

// The names in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vorlamint::check
