// The conversion's inner loops come in one kernel per instruction set; the
// fastest one the processor offers is chosen once, at run time.
#pragma once

#include <span>
#include <string_view>

namespace vorlamint {

enum class kernel {
  portable,  // 64-bit words, on every processor
  avx2,      // x86-64 with AVX2 and BMI2
  avx512,    // x86-64 with AVX-512 BW and VBMI2
  neon,      // ARM64
  simd128,   // WebAssembly with SIMD128
};

// The kernels this build has and this processor runs, fastest first.
std::span<const kernel> supported_kernels() noexcept;

// The first of supported_kernels(): what the tool uses.
kernel fastest_kernel() noexcept;

std::string_view kernel_name(kernel k) noexcept;

}  // namespace vorlamint
