# WASI links statically: no position-independent code, which would reach
# every global through a table of addresses.
set(CMAKE_CXX_COMPILE_OPTIONS_PIC "")
set(CMAKE_CXX_COMPILE_OPTIONS_PIE "")
