#include "convert/kernels.hpp"

#include <array>
#include <cstddef>

#include "convert/scan.hpp"

// Adding a kernel takes a row in the registry below (with its entry's
// declaration beside it, and a name for its number in kernels.hpp), a file
// of its own under kernels/ and that file's line in CMakeLists.txt, which
// builds it for its instruction set and defines the macro that makes its
// row's entry present. The C interface and the bindings take names and
// numbers from the registry; a constant in vorlamint.h and a name in the
// Node package's TypeScript type are for their users, by hand.

namespace vorlamint {

// Each kernel's entry, defined in the file of its own instruction set.
kernel_functions portable_kernel() noexcept;
#if defined(VORLAMINT_X86_KERNELS)
kernel_functions avx2_kernel() noexcept;
kernel_functions avx512_kernel() noexcept;
#define VORLAMINT_X86(entry) entry
#else
#define VORLAMINT_X86(entry) nullptr
#endif
#if defined(VORLAMINT_NEON_KERNEL)
kernel_functions neon_kernel() noexcept;
#define VORLAMINT_NEON(entry) entry
#else
#define VORLAMINT_NEON(entry) nullptr
#endif
#if defined(VORLAMINT_SIMD128_KERNEL)
kernel_functions simd128_kernel() noexcept;
#define VORLAMINT_SIMD128(entry) entry
#else
#define VORLAMINT_SIMD128(entry) nullptr
#endif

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
#else
bool has_avx512() noexcept { return false; }
bool has_avx2() noexcept { return false; }
#endif

struct kernel_row {
  kernel k;  // its number in the C interface
  std::string_view name;
  bool (*supported)() noexcept;
  kernel_functions (*functions)() noexcept;  // null where not built in
};

// Every kernel, fastest first; the portable one, on every processor, last.
constexpr kernel_row registry[] = {
    {kernel::avx512, "avx512", has_avx512, VORLAMINT_X86(avx512_kernel)},
    {kernel::avx2, "avx2", has_avx2, VORLAMINT_X86(avx2_kernel)},
    // Every ARM64 processor has NEON.
    {kernel::neon, "neon", always, VORLAMINT_NEON(neon_kernel)},
    // A module with SIMD128 runs only on an engine that has it.
    {kernel::simd128, "simd128", always, VORLAMINT_SIMD128(simd128_kernel)},
    {kernel::portable, "portable", always, portable_kernel},
};

struct kernel_list {
  std::array<kernel, std::size(registry)> kernels{};
  std::size_t size = 0;
};

kernel_list detect_kernels() noexcept {
  kernel_list list;
  for (const kernel_row& row : registry) {
    if (row.functions != nullptr && row.supported()) {
      list.kernels[list.size++] = row.k;
    }
  }
  return list;
}

const kernel_row* find_row(kernel k) noexcept {
  for (const kernel_row& row : registry) {
    if (row.k == k) {
      return &row;
    }
  }
  return nullptr;
}

const kernel_row& row_of(kernel k) noexcept {
  const kernel_row* row = find_row(k);
  return row != nullptr ? *row : registry[std::size(registry) - 1];
}

}  // namespace

std::span<const kernel> supported_kernels() noexcept {
  static const kernel_list list = detect_kernels();
  return {list.kernels.data(), list.size};
}

kernel fastest_kernel() noexcept { return supported_kernels().front(); }

std::string_view kernel_name(kernel k) noexcept { return row_of(k).name; }

std::optional<kernel> kernel_named(std::string_view name) noexcept {
  for (const kernel_row& row : registry) {
    if (row.name == name) {
      return row.k;
    }
  }
  return std::nullopt;
}

std::optional<kernel> kernel_numbered(int number) noexcept {
  const auto k = static_cast<kernel>(number);
  return find_row(k) != nullptr ? std::optional<kernel>(k) : std::nullopt;
}

kernel_functions functions_of(kernel k) noexcept {
  const kernel_row& row = row_of(k);
  return row.functions != nullptr ? row.functions() : portable_kernel();
}

}  // namespace vorlamint
