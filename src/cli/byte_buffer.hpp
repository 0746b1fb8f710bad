// A heap block whose reservation reports failure instead of throwing.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <span>

namespace vorlamint::cli {

class byte_buffer {
 public:
  byte_buffer() noexcept = default;
  byte_buffer(const byte_buffer&) = delete;
  byte_buffer& operator=(const byte_buffer&) = delete;
  ~byte_buffer() { std::free(data_); }

  // Makes the block `size` bytes long, keeping its leading bytes; on false
  // the block is as it was.
  bool resize(std::size_t size) noexcept {
    void* grown = std::realloc(data_, size == 0 ? 1 : size);
    if (grown == nullptr) {
      return false;
    }
    data_ = static_cast<char*>(grown);
    size_ = size;
    return true;
  }

  char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::span<char> span() const noexcept { return {data_, size_}; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vorlamint::cli
