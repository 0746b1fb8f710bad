// The library as a module a host instantiates: no code of its own, only
// the library's C interface, which the module exports (CMakeLists.txt).
