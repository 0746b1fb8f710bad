// The library as a module a host instantiates: the library's C interface
// and the C library's malloc and free, which the module exports
// (CMakeLists.txt) so that the host can place its buffers, and the few
// calls below, which fill and read the interface's structs for the host, so
// that it never needs to know their layout.
#include <cstdlib>

#include "vorlamint/vorlamint.h"

namespace {

// Everything a host's call passes by pointer but its buffers: the options,
// the buffers' structs, and what the library stores through a pointer.
struct module_call {
  vorlamint_options options;
  vorlamint_in_buffer in;
  vorlamint_out_buffer out;
  size_t waiting;
  vorlamint_stream* stream;
};

}  // namespace

extern "C" {

// A call's structs, with the default options; null where there is no
// memory. The host keeps it for the instance's life.
__attribute__((export_name("vorlamint_module_call_create"))) module_call*
vorlamint_module_call_create() {
  auto* call = static_cast<module_call*>(std::calloc(1, sizeof(module_call)));
  if (call != nullptr) {
    vorlamint_options_init(&call->options);
  }
  return call;
}

// Sets the options' kernel to the one of that name (terminated).
__attribute__((export_name("vorlamint_module_set_kernel"))) vorlamint_status
vorlamint_module_set_kernel(module_call* call, const char* name) {
  return vorlamint_kernel_from_name(name, &call->options.kernel);
}

// Sets the options' conversion to `conversion`, a vorlamint_conversion.
__attribute__((export_name("vorlamint_module_set_conversion"))) vorlamint_status
vorlamint_module_set_conversion(module_call* call, int conversion) {
  if (conversion != VORLAMINT_COMPACT && conversion != VORLAMINT_KEEP_PAGE) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  call->options.conversion = static_cast<vorlamint_conversion>(conversion);
  return VORLAMINT_OK;
}

// Creates a stream with the options; vorlamint_module_stream gives it.
__attribute__((export_name("vorlamint_module_stream_create"))) vorlamint_status
vorlamint_module_stream_create(module_call* call) {
  return vorlamint_stream_create(&call->options, &call->stream);
}

__attribute__((export_name("vorlamint_module_stream"))) vorlamint_stream*
vorlamint_module_stream(const module_call* call) {
  return call->stream;
}

// The `index`th of vorlamint_supported_kernels' list, which has fewer
// kernels than vorlamint_kernel has values.
__attribute__((export_name("vorlamint_module_supported_kernel"))) int
vorlamint_module_supported_kernel(size_t index) {
  vorlamint_kernel kernels[VORLAMINT_KERNEL_SIMD128 + 1];
  const size_t count =
      vorlamint_supported_kernels(kernels, sizeof kernels / sizeof *kernels);
  return index < count ? kernels[index] : -1;
}

// Makes src[0 .. size) the input of the next calls of
// vorlamint_module_compact, none of it taken yet.
__attribute__((export_name("vorlamint_module_set_input"))) void
vorlamint_module_set_input(module_call* call, const void* src, size_t size) {
  call->in = {src, size, 0};
}

// vorlamint_stream_compact on the input, with dst[0 .. capacity) empty
// for the result; vorlamint_module_made says how much of it was filled.
__attribute__((export_name("vorlamint_module_compact"))) vorlamint_status
vorlamint_module_compact(module_call* call, vorlamint_stream* stream, void* dst,
                         size_t capacity, vorlamint_directive directive) {
  call->out = {dst, capacity, 0};
  return vorlamint_stream_compact(stream, &call->out, &call->in, directive,
                                  &call->waiting);
}

__attribute__((export_name("vorlamint_module_made"))) size_t
vorlamint_module_made(const module_call* call) {
  return call->out.pos;
}

// Whether the last vorlamint_module_compact took all of the input and
// handed out all the result it had ready.
__attribute__((export_name("vorlamint_module_done"))) int vorlamint_module_done(
    const module_call* call) {
  return call->in.pos == call->in.size && call->waiting == 0 ? 1 : 0;
}

}  // extern "C"
