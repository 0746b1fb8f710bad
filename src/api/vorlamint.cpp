// The C interface over the engine: argument checks, the stream's state, and
// the three ways of calling it. The conversions themselves are the engine's.
#include "vorlamint/vorlamint.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <type_traits>
#include <vector>

#include "convert/converter.hpp"
#include "convert/kernels.hpp"
#if !defined(VORLAMINT_NO_FILE_CALLS)
#include "io/compact_file.hpp"
#include "io/compact_files.hpp"
#endif

namespace {

using vorlamint::conversion;
using vorlamint::converter;
using vorlamint::held_text;
using vorlamint::kernel;
using vorlamint::stream_status;

// The input is taken this much at a time where the result must wait for
// room, or may overwrite input not yet read.
constexpr std::size_t slice_size = std::size_t{128} * 1024;

// Spill space on the caller's callbacks; without them, spill space that
// never opens, so that held bytes beyond the memory limit are a failure.
class option_spill final : public vorlamint::spill_space {
 public:
  explicit option_spill(const vorlamint_spill* calls) noexcept
      : calls_(calls) {}
  option_spill(const option_spill&) = delete;
  option_spill& operator=(const option_spill&) = delete;
  ~option_spill() override {
    if (space_ != nullptr) {
      calls_->close(calls_->context, space_);
    }
  }

  bool open() noexcept override {
    if (calls_ == nullptr) {
      return false;
    }
    if (space_ != nullptr) {
      return calls_->truncate(calls_->context, space_) == 0;
    }
    void* space = nullptr;
    if (calls_->open(calls_->context, &space) != 0) {
      return false;
    }
    space_ = space;
    return true;
  }
  bool write(std::string_view bytes) noexcept override {
    return calls_->write(calls_->context, space_, bytes.data(), bytes.size()) ==
           0;
  }
  bool rewind() noexcept override {
    return calls_->rewind(calls_->context, space_) == 0;
  }
  std::ptrdiff_t read(std::span<char> buffer) noexcept override {
    std::size_t count = 0;
    if (calls_->read(calls_->context, space_, buffer.data(), buffer.size(),
                     &count) != 0 ||
        count > buffer.size()) {
      return -1;
    }
    return static_cast<std::ptrdiff_t>(count);
  }

 private:
  const vorlamint_spill* calls_;
  void* space_ = nullptr;
};

void* allocate_with(void* context, std::size_t size) noexcept {
  const auto* a = static_cast<const vorlamint_allocator*>(context);
  return a->allocate(a->context, size);
}

void release_with(void* context, void* block) noexcept {
  const auto* a = static_cast<const vorlamint_allocator*>(context);
  a->release(a->context, block);
}

// Whether the enum argument `value` is one of low .. high. A C caller may
// pass any integer, and loading one that is none of the enum's values as the
// enum is undefined: it is read as the integer it is.
template <typename Enum>
bool in_range(const Enum& value, Enum low, Enum high) noexcept {
  using integer = std::underlying_type_t<Enum>;
  integer n;
  std::memcpy(&n, &value, sizeof n);
  return n >= static_cast<integer>(low) && n <= static_cast<integer>(high);
}

// Whether [a, a + a_size) and [b, b + b_size) share a byte, by the
// addresses as integers: pointers into different objects do not compare,
// and a size past the end of memory would overflow a pointer.
bool overlap(const void* a, std::size_t a_size, const void* b,
             std::size_t b_size) noexcept {
  const auto x = reinterpret_cast<std::uintptr_t>(a);
  const auto y = reinterpret_cast<std::uintptr_t>(b);
  return a_size > 0 && b_size > 0 && (x <= y ? y - x < a_size : x - y < b_size);
}

// The engine's kernels are numbered as the C interface's.
vorlamint_kernel api_kernel(kernel k) noexcept {
  return static_cast<vorlamint_kernel>(k);
}

// The kernel argument `value` as the integer it is: see in_range.
int number_of(const vorlamint_kernel& value) noexcept {
  std::underlying_type_t<vorlamint_kernel> n;
  std::memcpy(&n, &value, sizeof n);
  return static_cast<int>(n);
}

// Whether `value` is VORLAMINT_KERNEL_AUTO or a kernel of the registry.
bool known_kernel(const vorlamint_kernel& value) noexcept {
  return number_of(value) == VORLAMINT_KERNEL_AUTO ||
         vorlamint::kernel_numbered(number_of(value));
}

// The engine's kernel for `wanted`, where this processor runs it.
std::optional<kernel> engine_kernel(vorlamint_kernel wanted) noexcept {
  if (wanted == VORLAMINT_KERNEL_AUTO) {
    return vorlamint::fastest_kernel();
  }
  for (const kernel k : vorlamint::supported_kernels()) {
    if (api_kernel(k) == wanted) {
      return k;
    }
  }
  return std::nullopt;
}

vorlamint_status api_status(stream_status status) noexcept {
  switch (status) {
    case stream_status::ok:
      return VORLAMINT_OK;
    case stream_status::no_memory:
      return VORLAMINT_NO_MEMORY;
    case stream_status::spill_full:
    case stream_status::spill_failed:
      return VORLAMINT_SPILL_FAILED;
    case stream_status::write_failed:
      break;
  }
  return VORLAMINT_WRITE_FAILED;
}

// The size of the options as the first version laid them out: up to the
// kernel, padded as the compiler pads the whole struct.
constexpr std::size_t first_options_size =
    (offsetof(vorlamint_options, conversion) + alignof(vorlamint_options) - 1) /
    alignof(vorlamint_options) * alignof(vorlamint_options);
static_assert(first_options_size < sizeof(vorlamint_options));

// Checks `given` (null for the defaults) and completes it into `options`.
vorlamint_status take_options(const vorlamint_options* given,
                              vorlamint_options& options) noexcept {
  vorlamint_options_init(&options);
  if (given == nullptr) {
    return VORLAMINT_OK;
  }
  // Every layout so far: a caller that knows fewer fields gets the defaults
  // of the others.
  if (given->size == sizeof(vorlamint_options)) {
    options = *given;
  } else if (given->size == first_options_size) {
    // Its fields only: the padding after them, where the conversion now
    // stands, holds whatever the caller's compiler left there.
    std::memcpy(&options, given, offsetof(vorlamint_options, conversion));
    options.size = sizeof(vorlamint_options);
  } else {
    return VORLAMINT_BAD_ARGUMENT;
  }
  if (!in_range(options.conversion, VORLAMINT_COMPACT, VORLAMINT_KEEP_PAGE) ||
      options.reserved != 0) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  const vorlamint_spill* s = options.spill;
  const vorlamint_allocator* a = options.allocator;
  if ((s != nullptr &&
       (s->open == nullptr || s->write == nullptr || s->rewind == nullptr ||
        s->read == nullptr || s->truncate == nullptr || s->close == nullptr)) ||
      (a != nullptr && (a->allocate == nullptr || a->release == nullptr))) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  if (!known_kernel(options.kernel)) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  return engine_kernel(options.kernel) ? VORLAMINT_OK
                                       : VORLAMINT_KERNEL_UNAVAILABLE;
}

}  // namespace

struct vorlamint_stream {
  // How the stream is being called: set by its first call after a reset.
  enum class way { unset, buffers, callback };

  explicit vorlamint_stream(const vorlamint_options& o) noexcept
      : options(o),
        memory{allocate_with, release_with,
               const_cast<vorlamint_allocator*>(o.allocator)},
        kernel_in_use(*engine_kernel(o.kernel)),
        line_spill(o.spill),
        comment_spill(o.spill),
        pending_spill(o.spill),
        pending(spill_for(pending_spill), limit(), allocator()) {
    start();
  }

  const vorlamint::allocator* allocator() const noexcept {
    return options.allocator != nullptr ? &memory : nullptr;
  }

  // Without a limit and without spill space, everything held stays in
  // memory; with either, memory holds up to the limit.
  std::size_t limit() const noexcept {
    return options.memory_limit != 0  ? options.memory_limit
           : options.spill != nullptr ? held_text::default_memory_limit
                                      : SIZE_MAX;
  }
  vorlamint::spill_space* spill_for(option_spill& space) const noexcept {
    return options.spill != nullptr || options.memory_limit != 0 ? &space
                                                                 : nullptr;
  }

  void start() noexcept {
    engine.emplace(
        vorlamint::output_sink{this, &vorlamint_stream::sink},
        options.conversion == VORLAMINT_KEEP_PAGE ? conversion::keep_page
                                                  : conversion::compact,
        kernel_in_use,
        vorlamint::spill_spaces{spill_for(line_spill), spill_for(comment_spill),
                                limit(), allocator()});
    pending.clear();
    calling = way::unset;
    finished = false;
    failure = VORLAMINT_OK;
  }

  // Where the engine's result goes: the caller's write callback, or the
  // bytes waiting for the caller's output buffers.
  static stream_status sink(void* context, std::string_view bytes) noexcept {
    auto& s = *static_cast<vorlamint_stream*>(context);
    if (s.calling == way::callback) {
      return s.write(s.write_context, bytes.data(), bytes.size()) == 0
                 ? stream_status::ok
                 : stream_status::write_failed;
    }
    return s.pending.append(bytes) ? stream_status::ok
                                   : vorlamint::status_of(s.pending.why());
  }

  // Begins or goes on with calls the way `w`; false where the stream began
  // another way.
  bool call(way w) noexcept {
    if (calling == way::unset) {
      calling = w;
    }
    return calling == w;
  }

  vorlamint_status fail(stream_status status) noexcept {
    // Without spill space, the stand-in that never opens: held bytes past
    // the memory limit are memory that ran out.
    failure = status == stream_status::spill_full && options.spill == nullptr
                  ? VORLAMINT_NO_MEMORY
                  : api_status(status);
    return failure;
  }

  // Runs `step` on the engine for a call of way 3, which hands the result
  // to `w`.
  template <typename Step>
  vorlamint_status with_callback(vorlamint_write_function w, void* context,
                                 Step step) noexcept {
    if (!call(way::callback) || finished) {
      return VORLAMINT_BAD_SEQUENCE;
    }
    if (failure != VORLAMINT_OK) {
      return failure;
    }
    write = w;
    write_context = context;
    const stream_status status = step(*engine);
    return status == stream_status::ok ? VORLAMINT_OK : fail(status);
  }

  vorlamint_options options;
  vorlamint::allocator memory;
  kernel kernel_in_use;
  option_spill line_spill;
  option_spill comment_spill;
  option_spill pending_spill;
  held_text pending;  // result that waits for room in the output buffers
  std::optional<converter> engine;
  way calling = way::unset;
  bool finished = false;  // the input has ended
  vorlamint_status failure = VORLAMINT_OK;
  vorlamint_write_function write = nullptr;
  void* write_context = nullptr;
};

#if !defined(VORLAMINT_NO_FILE_CALLS)
namespace {

// Copies the path of a kept result into the caller's buffer: `status` where
// it fits, VORLAMINT_KEPT_PATH_TOO_LONG where it does not, so that a
// caller never takes the lack of a path for the lack of a copy.
vorlamint_status copy_kept(const vorlamint::io::os_string& kept, char* into,
                           std::size_t capacity,
                           vorlamint_status status) noexcept {
  try {
    const std::string path = vorlamint::io::path_to_utf8(kept);
    if (into != nullptr && path.size() < capacity) {
      std::memcpy(into, path.c_str(), path.size() + 1);
      return status;
    }
  } catch (...) {  // out of memory for the path
  }
  return VORLAMINT_KEPT_PATH_TOO_LONG;
}

}  // namespace
#endif

namespace {

// Each status's name and words, in the order of its value.
struct status_text {
  const char* name;
  const char* message;
};
constexpr status_text status_texts[] = {
    {"VORLAMINT_OK", "success"},
    {"VORLAMINT_NO_MEMORY", "not enough memory"},
    {"VORLAMINT_WRITE_FAILED", "writing the result failed"},
    {"VORLAMINT_BAD_ARGUMENT", "invalid argument"},
    {"VORLAMINT_NO_ROOM", "the destination is too small"},
    {"VORLAMINT_BAD_SEQUENCE", "the stream has ended or began another way"},
    {"VORLAMINT_KERNEL_UNAVAILABLE", "the kernel asked for is not available"},
    {"VORLAMINT_CANNOT_OPEN_INPUT", "can't open"},
    {"VORLAMINT_CANNOT_OPEN_OUTPUT", "can't open"},
    {"VORLAMINT_CANNOT_READ_INPUT", "can't read"},
    {"VORLAMINT_CANNOT_WRITE_OUTPUT", "can't write"},
    {"VORLAMINT_SPILL_FAILED", "the spill space failed"},
    {"VORLAMINT_CHANGED_WHILE_READ", "changed while read"},
    {"VORLAMINT_ALREADY_CHANGED", "already changed"},
    {"VORLAMINT_KEPT_PATH_TOO_LONG",
     "can't write; result kept in a file whose path is too long"},
};
static_assert(std::size(status_texts) == VORLAMINT_KEPT_PATH_TOO_LONG + 1);

}  // namespace

extern "C" {

VORLAMINT_API const char* vorlamint_status_name(vorlamint_status status) {
  return in_range(status, VORLAMINT_OK, VORLAMINT_KEPT_PATH_TOO_LONG)
             ? status_texts[static_cast<std::size_t>(status)].name
             : "VORLAMINT_UNKNOWN";
}

VORLAMINT_API const char* vorlamint_status_message(vorlamint_status status) {
  return in_range(status, VORLAMINT_OK, VORLAMINT_KEPT_PATH_TOO_LONG)
             ? status_texts[static_cast<std::size_t>(status)].message
             : "unknown status";
}

VORLAMINT_API const char* vorlamint_version(void) {
  return VORLAMINT_VERSION_STRING;
}

VORLAMINT_API const char* vorlamint_kernel_name(vorlamint_kernel kernel) {
  const int number = number_of(kernel);
  if (number == VORLAMINT_KERNEL_AUTO) {
    return "auto";
  }
  const std::optional<vorlamint::kernel> k = vorlamint::kernel_numbered(number);
  return k ? vorlamint::kernel_name(*k).data() : "unknown";
}

VORLAMINT_API vorlamint_status
vorlamint_kernel_from_name(const char* name, vorlamint_kernel* kernel) {
  if (name == nullptr || kernel == nullptr) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  if (std::strcmp(name, "auto") == 0) {
    *kernel = VORLAMINT_KERNEL_AUTO;
    return VORLAMINT_OK;
  }
  const std::optional<vorlamint::kernel> k = vorlamint::kernel_named(name);
  if (!k) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  *kernel = api_kernel(*k);
  return VORLAMINT_OK;
}

VORLAMINT_API size_t vorlamint_supported_kernels(vorlamint_kernel* kernels,
                                                 size_t capacity) {
  const auto supported = vorlamint::supported_kernels();
  for (std::size_t i = 0; i < supported.size() && i < capacity; ++i) {
    kernels[i] = api_kernel(supported[i]);
  }
  return supported.size();
}

VORLAMINT_API void vorlamint_options_init(vorlamint_options* options) {
  if (options != nullptr) {
    *options = vorlamint_options{};
    options->size = sizeof(vorlamint_options);
    options->kernel = VORLAMINT_KERNEL_AUTO;
  }
}

VORLAMINT_API vorlamint_status vorlamint_stream_create(
    const vorlamint_options* given, vorlamint_stream** stream) {
  if (stream == nullptr) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  *stream = nullptr;
  vorlamint_options options;
  if (const vorlamint_status s = take_options(given, options);
      s != VORLAMINT_OK) {
    return s;
  }
  const vorlamint_allocator* a = options.allocator;
  void* block = a != nullptr ? a->allocate(a->context, sizeof(vorlamint_stream))
                             : std::malloc(sizeof(vorlamint_stream));
  if (block == nullptr) {
    return VORLAMINT_NO_MEMORY;
  }
  *stream = new (block) vorlamint_stream(options);
  return VORLAMINT_OK;
}

VORLAMINT_API void vorlamint_stream_free(vorlamint_stream* stream) {
  if (stream == nullptr) {
    return;
  }
  const vorlamint_allocator* a = stream->options.allocator;
  stream->~vorlamint_stream();
  if (a != nullptr) {
    a->release(a->context, stream);
  } else {
    std::free(stream);
  }
}

VORLAMINT_API vorlamint_status
vorlamint_stream_reset(vorlamint_stream* stream) {
  if (stream == nullptr) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  stream->start();
  return VORLAMINT_OK;
}

VORLAMINT_API vorlamint_kernel
vorlamint_stream_kernel(const vorlamint_stream* stream) {
  return stream != nullptr ? api_kernel(stream->kernel_in_use)
                           : VORLAMINT_KERNEL_AUTO;
}

VORLAMINT_API vorlamint_status vorlamint_stream_compact(
    vorlamint_stream* stream, vorlamint_out_buffer* out,
    vorlamint_in_buffer* in, vorlamint_directive directive, size_t* waiting) {
  if (stream == nullptr || out == nullptr || in == nullptr ||
      waiting == nullptr || in->pos > in->size || out->pos > out->size ||
      (in->size > 0 && in->src == nullptr) ||
      (out->size > 0 && out->dst == nullptr) ||
      !in_range(directive, VORLAMINT_CONTINUE, VORLAMINT_END) ||
      overlap(in->src, in->size, out->dst, out->size)) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  vorlamint_stream& s = *stream;
  if (!s.call(vorlamint_stream::way::buffers) ||
      (s.finished && in->pos < in->size)) {
    return VORLAMINT_BAD_SEQUENCE;
  }
  if (s.failure != VORLAMINT_OK) {
    return s.failure;
  }
  const auto* src = static_cast<const char*>(in->src);
  auto* dst = static_cast<char*>(out->dst);
  for (;;) {
    // What waits goes out first; input is taken only once none waits.
    if (out->pos < out->size) {
      const std::ptrdiff_t n =
          s.pending.read({dst + out->pos, out->size - out->pos});
      if (n < 0) {
        return s.fail(vorlamint::status_of(s.pending.why()));
      }
      out->pos += static_cast<std::size_t>(n);
    }
    if (s.pending.unread() > 0) {
      break;
    }
    s.pending.clear();
    if (in->pos < in->size) {
      const std::size_t n = std::min(in->size - in->pos, slice_size);
      const stream_status status = s.engine->feed({src + in->pos, n});
      // What follows a Ctrl-Z is taken and ignored.
      in->pos = s.engine->ended() ? in->size : in->pos + n;
      if (status != stream_status::ok) {
        return s.fail(status);
      }
      continue;
    }
    if (directive == VORLAMINT_END && !s.finished) {
      s.finished = true;
      const stream_status status = s.engine->finish();
      if (status != stream_status::ok) {
        return s.fail(status);
      }
      continue;
    }
    break;
  }
  *waiting = static_cast<std::size_t>(s.pending.unread());
  return VORLAMINT_OK;
}

VORLAMINT_API vorlamint_status
vorlamint_stream_feed(vorlamint_stream* stream, const void* bytes, size_t size,
                      vorlamint_write_function write, void* context) {
  if (stream == nullptr || write == nullptr || (size > 0 && bytes == nullptr)) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  return stream->with_callback(write, context, [&](converter& engine) {
    return engine.feed({static_cast<const char*>(bytes), size});
  });
}

VORLAMINT_API vorlamint_status vorlamint_stream_finish(
    vorlamint_stream* stream, vorlamint_write_function write, void* context) {
  if (stream == nullptr || write == nullptr) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  return stream->with_callback(write, context, [&](converter& engine) {
    stream->finished = true;
    return engine.finish();
  });
}

VORLAMINT_API vorlamint_status vorlamint_compact(
    void* dst, size_t dst_capacity, const void* src, size_t src_size,
    size_t* dst_size, const vorlamint_options* options) {
  const auto* in = static_cast<const char*>(src);
  auto* out = static_cast<char*>(dst);
  if (dst_size == nullptr || (src_size > 0 && src == nullptr) ||
      (dst_capacity > 0 && dst == nullptr)) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  // Compacting in place is safe: the result never runs ahead of the input
  // read, and the input is read a slice ahead of it.
  const bool in_place = dst == src;
  if (!in_place && overlap(src, src_size, dst, dst_capacity)) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  vorlamint_stream* stream = nullptr;
  if (const vorlamint_status s = vorlamint_stream_create(options, &stream);
      s != VORLAMINT_OK) {
    return s;
  }
  struct destination {
    char* at;
    std::size_t capacity;
    std::size_t size;
    bool full;
  } into{out, dst_capacity, 0, false};
  const vorlamint_write_function put = [](void* context, const void* bytes,
                                          size_t size) {
    auto& d = *static_cast<destination*>(context);
    if (size > d.capacity - d.size) {
      d.full = true;
      return 1;
    }
    if (size > 0) {
      std::memmove(d.at + d.size, bytes, size);
    }
    d.size += size;
    return 0;
  };
  vorlamint_status status = VORLAMINT_OK;
  if (!in_place) {
    status = vorlamint_stream_feed(stream, in, src_size, put, &into);
  } else {
    vorlamint::byte_buffer slice(stream->allocator());
    if (!slice.reserve(std::min(src_size, slice_size))) {
      status = VORLAMINT_NO_MEMORY;
    }
    for (std::size_t at = 0; at < src_size && status == VORLAMINT_OK;) {
      const std::size_t n = std::min(src_size - at, slice_size);
      std::memcpy(slice.data(), in + at, n);
      status = vorlamint_stream_feed(stream, slice.data(), n, put, &into);
      at += n;
    }
  }
  if (status == VORLAMINT_OK) {
    status = vorlamint_stream_finish(stream, put, &into);
  }
  vorlamint_stream_free(stream);
  if (into.full) {
    return VORLAMINT_NO_ROOM;
  }
  *dst_size = into.size;
  return status;
}

// A build without files (WebAssembly) has no file calls.
#if !defined(VORLAMINT_NO_FILE_CALLS)
VORLAMINT_API vorlamint_status vorlamint_compact_file(
    const char* input, const char* output, const vorlamint_options* options,
    char* kept, size_t kept_capacity) {
  if (kept != nullptr && kept_capacity > 0) {
    kept[0] = '\0';
  }
  if (input == nullptr) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  vorlamint_options o;
  if (const vorlamint_status s = take_options(options, o); s != VORLAMINT_OK) {
    return s;
  }
  try {
    const vorlamint::io::os_string in = vorlamint::io::path_from_utf8(input);
    const vorlamint::io::os_string out =
        output != nullptr ? vorlamint::io::path_from_utf8(output) : in;
    const vorlamint::io::file_outcome outcome = vorlamint::io::compact_file(
        in.c_str(), out.c_str(), *engine_kernel(o.kernel), o.conversion,
        vorlamint::io::interrupts::left_alone);
    if (!outcome.kept.empty()) {
      // The kept file may hold the only complete copy of the result: where
      // its path cannot be handed back, the caller must know that too.
      const std::string path = vorlamint::io::path_to_utf8(outcome.kept);
      if (kept == nullptr || path.size() >= kept_capacity) {
        return VORLAMINT_KEPT_PATH_TOO_LONG;
      }
      std::memcpy(kept, path.c_str(), path.size() + 1);
    }
    return outcome.status;
  } catch (...) {  // out of memory for a path
    return VORLAMINT_NO_MEMORY;
  }
}

VORLAMINT_API vorlamint_status vorlamint_compact_files(
    const vorlamint_file_pair* pairs, size_t count,
    const vorlamint_options* options, vorlamint_status* statuses) {
  if (count > 0 && (pairs == nullptr || statuses == nullptr)) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  // Refused options set no status.
  vorlamint_options o;
  if (const vorlamint_status s = take_options(options, o); s != VORLAMINT_OK) {
    return s;
  }
  std::vector<vorlamint_file_job> jobs;
  try {
    jobs.resize(count);
  } catch (...) {  // out of memory for the list
    for (std::size_t i = 0; i < count; ++i) {
      statuses[i] = VORLAMINT_NO_MEMORY;
    }
    return VORLAMINT_NO_MEMORY;
  }
  for (std::size_t i = 0; i < count; ++i) {
    jobs[i].input = pairs[i].input;
    jobs[i].output = pairs[i].output;
  }
  const vorlamint_status status =
      vorlamint_compact_file_jobs(jobs.data(), count, &o);
  for (std::size_t i = 0; i < count; ++i) {
    statuses[i] = jobs[i].status;
  }
  return status;
}

VORLAMINT_API vorlamint_status vorlamint_identify_file(
    const char* path, vorlamint_file_identity* identity, int* error_number) {
  if (error_number != nullptr) {
    *error_number = 0;
  }
  if (path == nullptr || identity == nullptr) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  vorlamint::io::file_state state;
  try {
    if (!vorlamint::io::describe_path(
            vorlamint::io::path_from_utf8(path).c_str(), state)) {
      if (error_number != nullptr) {
        *error_number = vorlamint::io::last_error();
      }
      return VORLAMINT_CANNOT_OPEN_INPUT;
    }
  } catch (...) {  // out of memory for a path
    return VORLAMINT_NO_MEMORY;
  }
  identity->device = state.id.device;
  identity->inode = state.id.index;
  identity->size = state.size;
  constexpr std::int64_t ns = 1'000'000'000;
  // Floored, so that times before 1970 keep a nanosecond part in [0, 1e9).
  identity->change_seconds =
      state.changed_ns / ns - (state.changed_ns % ns < 0 ? 1 : 0);
  identity->change_nanoseconds =
      static_cast<long>(state.changed_ns - identity->change_seconds * ns);
  return VORLAMINT_OK;
}

VORLAMINT_API vorlamint_status vorlamint_compact_file_jobs(
    vorlamint_file_job* jobs, size_t count, const vorlamint_options* options) {
  if (count > 0 && jobs == nullptr) {
    return VORLAMINT_BAD_ARGUMENT;
  }
  vorlamint_options o;
  if (const vorlamint_status s = take_options(options, o); s != VORLAMINT_OK) {
    return s;
  }
  using vorlamint::io::file_pair;
  using vorlamint::io::file_state;
  using vorlamint::io::os_string;
  for (std::size_t i = 0; i < count; ++i) {
    jobs[i].status = VORLAMINT_OK;
    jobs[i].error_number = 0;
    jobs[i].finished_earlier_copy = 0;
    if (jobs[i].kept != nullptr && jobs[i].kept_capacity > 0) {
      jobs[i].kept[0] = '\0';
    }
  }
  try {
    // The paths as the platform spells them, the expected states, and the
    // list without the jobs that have no input, with where each stands in
    // the caller's.
    std::vector<os_string> paths;
    std::vector<file_state> states;
    std::vector<file_pair> list;
    std::vector<std::size_t> places;
    paths.reserve(2 * count);
    states.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      const vorlamint_file_job& job = jobs[i];
      if (job.input == nullptr) {
        jobs[i].status = VORLAMINT_BAD_ARGUMENT;
        continue;
      }
      paths.push_back(vorlamint::io::path_from_utf8(job.input));
      paths.push_back(job.output != nullptr
                          ? vorlamint::io::path_from_utf8(job.output)
                          : paths.back());
      if (job.expected != nullptr) {
        const vorlamint_file_identity& e = *job.expected;
        file_state state;
        state.id = {e.device, e.inode};
        state.size = e.size;
        state.changed_ns =
            e.change_seconds * 1'000'000'000 + e.change_nanoseconds;
        states.push_back(state);
      }
      places.push_back(i);
    }
    // The strings and states stay where they are from here on: room was
    // reserved.
    std::size_t state = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
      const bool expects = jobs[places[i]].expected != nullptr;
      list.push_back({paths[2 * i].c_str(), paths[2 * i + 1].c_str(),
                      expects ? &states[state++] : nullptr});
    }
    struct into {
      vorlamint_file_job* jobs;
      const std::size_t* places;
    } to{jobs, places.data()};
    vorlamint::io::compact_files(
        list, *engine_kernel(o.kernel), o.conversion,
        vorlamint::io::interrupts::left_alone,
        {&to, [](void* context, std::size_t index,
                 vorlamint::io::file_outcome&& outcome) noexcept {
           const auto& t = *static_cast<const into*>(context);
           vorlamint_file_job& job = t.jobs[t.places[index]];
           job.status = outcome.status;
           job.error_number = outcome.error;
           job.finished_earlier_copy = outcome.finished_earlier ? 1 : 0;
           if (!outcome.kept.empty()) {
             job.status = copy_kept(outcome.kept, job.kept, job.kept_capacity,
                                    outcome.status);
           }
         }});
  } catch (...) {  // out of memory for the list
    for (std::size_t i = 0; i < count; ++i) {
      jobs[i].status = VORLAMINT_NO_MEMORY;
    }
    return VORLAMINT_NO_MEMORY;
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (jobs[i].status != VORLAMINT_OK) {
      return jobs[i].status;
    }
  }
  return VORLAMINT_OK;
}
#endif  // !defined(VORLAMINT_NO_FILE_CALLS)

}  // extern "C"
