// The library as a module a host instantiates: no code of its own, only
// the library's C interface and the C library's malloc and free, which the
// module exports (CMakeLists.txt) so that the host can place its buffers.
