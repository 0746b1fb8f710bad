#include "convert/kernels.hpp"

#include <array>
#include <cstddef>

#include "convert/scan.hpp"

namespace vorlamint {
namespace {

bool always() noexcept { return true; }

#if defined(VORLAMINT_X86_KERNELS)
// The x86 kernels use the carry-less multiply too, which every processor
// with AVX2 has; the check costs nothing.
bool has_avx512() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") &&
         __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2");
}

bool has_avx2() noexcept {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("avx2") &&
         __builtin_cpu_supports("bmi2");
}
#endif

// One row a kernel this build has, fastest first: adding a kernel is a row
// here, a file of its own and a line in CMakeLists.txt.
struct kernel_row {
  kernel k;
  bool (*supported)() noexcept;
  kernel_functions (*functions)() noexcept;
};

constexpr kernel_row kernel_table[] = {
#if defined(VORLAMINT_X86_KERNELS)
    {kernel::avx512, has_avx512, avx512_kernel},
    {kernel::avx2, has_avx2, avx2_kernel},
#endif
#if defined(VORLAMINT_NEON_KERNEL)
    {kernel::neon, always, neon_kernel},  // every ARM64 processor has it
#endif
#if defined(VORLAMINT_SIMD128_KERNEL)
    // A module with it runs only on an engine that has SIMD128.
    {kernel::simd128, always, simd128_kernel},
#endif
    {kernel::portable, always, portable_kernel},
};

struct kernel_list {
  std::array<kernel, std::size(kernel_table)> kernels{};
  std::size_t size = 0;
};

kernel_list detect_kernels() noexcept {
  kernel_list list;
  for (const kernel_row& row : kernel_table) {
    if (row.supported()) {
      list.kernels[list.size++] = row.k;
    }
  }
  return list;
}

const kernel_row& row_of(kernel k) noexcept {
  for (const kernel_row& row : kernel_table) {
    if (row.k == k) {
      return row;
    }
  }
  return kernel_table[std::size(kernel_table) - 1];  // the portable one
}

}  // namespace

std::span<const kernel> supported_kernels() noexcept {
  static const kernel_list list = detect_kernels();
  return {list.kernels.data(), list.size};
}

kernel fastest_kernel() noexcept { return supported_kernels().front(); }

std::string_view kernel_name(kernel k) noexcept {
  switch (k) {
    case kernel::avx512:
      return "avx512";
    case kernel::avx2:
      return "avx2";
    case kernel::neon:
      return "neon";
    case kernel::simd128:
      return "simd128";
    case kernel::portable:
      break;
  }
  return "portable";
}

kernel_functions functions_of(kernel k) noexcept {
  return row_of(k).functions();
}

}  // namespace vorlamint
