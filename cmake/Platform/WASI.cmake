# The WASI platform, which CMake does not know itself: found through
# CMAKE_MODULE_PATH, which cmake/wasm32.cmake sets. Programs are modules
# with no dynamic linking.
set(WASI 1)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set_property(GLOBAL PROPERTY TARGET_SUPPORTS_SHARED_LIBS FALSE)
