// The conversion's inner loops come in one kernel per instruction set; the
// fastest one the processor offers is chosen once, at run time. Every kernel
// is a row of the registry in kernels.cpp, which gives its name and public
// number too; the enumerators here are names for the rows' numbers.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace vorlamint {

// A kernel's value is its number in the C interface (vorlamint_kernel).
enum class kernel : int {
  portable = 1,  // 64-bit words, on every processor
  avx2 = 2,      // x86-64 with AVX2 and BMI2
  avx512 = 3,    // x86-64 with AVX-512 BW and VBMI2
  neon = 4,      // ARM64
  simd128 = 5,   // WebAssembly with SIMD128
};

// The kernels this build has and this processor runs, fastest first.
std::span<const kernel> supported_kernels() noexcept;

// The first of supported_kernels(): what the tool uses.
kernel fastest_kernel() noexcept;

// The name of a kernel of the registry ("portable" for any other value).
std::string_view kernel_name(kernel k) noexcept;

// The registry's kernel of that name or number, built in or not.
std::optional<kernel> kernel_named(std::string_view name) noexcept;
std::optional<kernel> kernel_numbered(int number) noexcept;

}  // namespace vorlamint
