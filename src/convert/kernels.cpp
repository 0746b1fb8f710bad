#include "convert/kernels.hpp"

#include <array>
#include <cstddef>

#include "convert/compact_text.hpp"
#include "convert/scan.hpp"

namespace vorlamint {
namespace {

struct kernel_list {
  std::array<kernel, 3> kernels{};
  std::size_t size = 0;

  void add(kernel k) noexcept { kernels[size++] = k; }
};

kernel_list detect_kernels() noexcept {
  kernel_list list;
#if defined(VORLAMINT_X86_KERNELS)
  __builtin_cpu_init();
  const bool clmul = __builtin_cpu_supports("pclmul");
  if (clmul && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vbmi2")) {
    list.add(kernel::avx512);
  }
  if (clmul && __builtin_cpu_supports("avx2") &&
      __builtin_cpu_supports("bmi2")) {
    list.add(kernel::avx2);
  }
#elif defined(VORLAMINT_NEON_KERNEL)
  list.add(kernel::neon);  // every ARM64 processor has NEON
#endif
  list.add(kernel::portable);
  return list;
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
    case kernel::portable:
      break;
  }
  return "portable";
}

kernel_functions functions_of(kernel k) noexcept {
  switch (k) {
#if defined(VORLAMINT_X86_KERNELS)
    case kernel::avx512:
      return avx512_kernel();
    case kernel::avx2:
      return avx2_kernel();
#endif
#if defined(VORLAMINT_NEON_KERNEL)
    case kernel::neon:
      return neon_kernel();
#endif
    default:
      break;
  }
  return portable_kernel();
}

static_assert(comment_open.size() == open_marker_length);
static_assert(comment_close.size() == close_marker_length);

}  // namespace vorlamint
