// Target regions: the functions defined between VORLAMINT_TARGET_REGION(T)
// and VORLAMINT_END_TARGET_REGION are built for the instruction sets that
// T names ("avx2,bmi2"), and nothing else in the file is.
//
// A file built with -mavx2 as a whole would also build for AVX2 every
// inline function of the headers it includes (std::array's accessors,
// say), and the linker keeps one copy of each such function for the whole
// program: possibly that one, then run on a processor without AVX2. So a
// kernel's file includes every header first, outside its region, and the
// functions it defines in the region have internal linkage.
#pragma once

#define VORLAMINT_STRINGIFY(x) #x

#if defined(__clang__)
#define VORLAMINT_TARGET_REGION(T) \
  _Pragma(VORLAMINT_STRINGIFY(     \
      clang attribute push(__attribute__((target(T))), apply_to = function)))
#define VORLAMINT_END_TARGET_REGION _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define VORLAMINT_TARGET_REGION(T) \
  _Pragma("GCC push_options") _Pragma(VORLAMINT_STRINGIFY(GCC target(T)))
#define VORLAMINT_END_TARGET_REGION _Pragma("GCC pop_options")
#endif
