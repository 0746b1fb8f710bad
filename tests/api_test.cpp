// The library's C interface: every way of calling it against the whole-text
// reference, with every kernel, and its answers to misuse. A build
// without files (WebAssembly: VORLAMINT_NO_FILE_CALLS) has no file calls to
// test, and one without exceptions no C++ interface, which throws.
#include <gtest/gtest.h>

#if !defined(_WIN32) && !defined(VORLAMINT_NO_FILE_CALLS)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
// Where a system call can be made to fail on demand (seccomp), the file
// calls are tested with failures that come too late to arrange otherwise.
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__)) && \
    !defined(VORLAMINT_NO_FILE_CALLS)
#define FAILING_CALLS 1
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstddef>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#if !defined(VORLAMINT_NO_FILE_CALLS)
#include <filesystem>
#include <fstream>
#endif
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "stream_check.hpp"
#include "vorlamint/vorlamint.h"
#if defined(__cpp_exceptions)
#include "vorlamint/vorlamint.hpp"
#endif

namespace {

using vorlamint::check::compact_whole;

// Inputs that exercise what must wait and what ends the text.
const std::vector<std::string>& samples() {
  static const std::vector<std::string> texts = {
      "",
      "  <p>a</p>\n  <!-- c -->\n",
      "ab\x1a  cd\n",             // Ctrl-Z ends the text
      "x\n    held to the end",   // a last line keeps its blanks
      "a<!-- never closed\n  b",  // an open comment is kept
      "  <b>x</b>\r\n\t<!--\r\n-->y\r\n",
      std::string(5000, ' ') + "x\n" + std::string(70000, 'y') + "<!--" +
          std::string(300000, 'z'),
  };
  return texts;
}

std::string random_text(std::mt19937& rng) {
  static const char* const parts[] = {"<!--", "-->", "\n",  "\r",  "\r\n",
                                      " ",    "\t",  "  ",  "<p>", "x",
                                      "-",    "!",   "\x1a"};
  std::string text;
  const int count = static_cast<int>(rng() % 200);
  for (int i = 0; i < count; ++i) {
    text += parts[rng() % (sizeof parts / sizeof parts[0])];
  }
  return text;
}

std::vector<vorlamint_kernel> kernels() {
  std::vector<vorlamint_kernel> list(vorlamint_supported_kernels(nullptr, 0));
  vorlamint_supported_kernels(list.data(), list.size());
  return list;
}

vorlamint_options with_kernel(vorlamint_kernel k) {
  vorlamint_options options;
  vorlamint_options_init(&options);
  options.kernel = k;
  return options;
}

// Way 1, into a buffer of its own or in place.
std::string one_shot(const std::string& raw, const vorlamint_options* options,
                     bool in_place = false) {
  std::string buffer = raw;
  std::string out(raw.size(), '\0');
  size_t size = 0;
  const vorlamint_status s =
      in_place ? vorlamint_compact(buffer.data(), buffer.size(), buffer.data(),
                                   buffer.size(), &size, options)
               : vorlamint_compact(out.data(), out.size(), raw.data(),
                                   raw.size(), &size, options);
  if (s != VORLAMINT_OK) {
    return vorlamint_status_name(s);
  }
  return (in_place ? buffer : out).substr(0, size);
}

// Way 2: input in pieces of `piece` bytes, output through a buffer of
// `room` bytes.
std::string through_buffers(const std::string& raw,
                            const vorlamint_options* options, size_t piece,
                            size_t room) {
  vorlamint_stream* stream = nullptr;
  if (vorlamint_stream_create(options, &stream) != VORLAMINT_OK) {
    return "(no stream)";
  }
  std::string result;
  std::vector<char> out_bytes(room);
  size_t at = 0;
  size_t waiting = 0;
  vorlamint_status s = VORLAMINT_OK;
  do {
    const size_t n = std::min(piece, raw.size() - at);
    vorlamint_in_buffer in{raw.data() + at, n, 0};
    const vorlamint_directive d =
        at + n == raw.size() ? VORLAMINT_END : VORLAMINT_CONTINUE;
    do {
      vorlamint_out_buffer out{out_bytes.data(), room, 0};
      s = vorlamint_stream_compact(stream, &out, &in, d, &waiting);
      result.append(out_bytes.data(), out.pos);
      EXPECT_LE(out.pos, room);
    } while (s == VORLAMINT_OK && (in.pos < in.size || waiting > 0));
    at += n;
  } while (s == VORLAMINT_OK && at < raw.size());
  vorlamint_stream_free(stream);
  return s == VORLAMINT_OK ? result : vorlamint_status_name(s);
}

int append_to(void* context, const void* bytes, size_t size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(bytes),
                                             size);
  return 0;
}

// Way 3: input in pieces of `piece` bytes, output to a callback.
std::string through_callback(const std::string& raw,
                             const vorlamint_options* options, size_t piece) {
  vorlamint_stream* stream = nullptr;
  if (vorlamint_stream_create(options, &stream) != VORLAMINT_OK) {
    return "(no stream)";
  }
  std::string result;
  vorlamint_status s = VORLAMINT_OK;
  for (size_t at = 0; at < raw.size() && s == VORLAMINT_OK; at += piece) {
    s = vorlamint_stream_feed(stream, raw.data() + at,
                              std::min(piece, raw.size() - at), append_to,
                              &result);
  }
  if (s == VORLAMINT_OK) {
    s = vorlamint_stream_finish(stream, append_to, &result);
  }
  vorlamint_stream_free(stream);
  return s == VORLAMINT_OK ? result : vorlamint_status_name(s);
}

TEST(Api, EveryWayGivesTheWholeTextResultWithEveryKernel) {
  for (const vorlamint_kernel k : kernels()) {
    const vorlamint_options options = with_kernel(k);
    for (const std::string& raw : samples()) {
      const std::string want = compact_whole(raw);
      const std::string name = std::string(vorlamint_kernel_name(k)) + ", " +
                               std::to_string(raw.size()) + " bytes";
      EXPECT_EQ(one_shot(raw, &options), want) << name;
      EXPECT_EQ(one_shot(raw, &options, true), want) << name << ", in place";
      for (const size_t piece : {size_t{1}, size_t{7}, size_t{65536}}) {
        if (piece == 1 && raw.size() > 10000) {
          continue;
        }
        EXPECT_EQ(through_callback(raw, &options, piece), want)
            << name << ", pieces of " << piece;
        for (const size_t room :
             {size_t{1}, size_t{3}, size_t{4096}, size_t{1} << 20}) {
          EXPECT_EQ(through_buffers(raw, &options, piece, room), want)
              << name << ", pieces of " << piece << ", room " << room;
        }
      }
    }
  }
}

TEST(Api, RandomTextsThroughEveryWayAndKernel) {
  std::mt19937 rng(20261214);
  for (int round = 0; round < 300; ++round) {
    const std::string raw = random_text(rng);
    const std::string want = compact_whole(raw);
    const size_t piece = 1 + rng() % 50;
    const size_t room = 1 + rng() % 50;
    for (const vorlamint_kernel k : kernels()) {
      const vorlamint_options options = with_kernel(k);
      ASSERT_EQ(one_shot(raw, &options), want) << raw;
      ASSERT_EQ(one_shot(raw, &options, true), want) << raw;
      ASSERT_EQ(through_callback(raw, &options, piece), want) << raw;
      ASSERT_EQ(through_buffers(raw, &options, piece, room), want) << raw;
    }
  }
}

TEST(Api, OneShotNeedsRoomForTheResultOnly) {
  const std::string raw = "  <p>a</p>\n  <!-- c -->\n";  // result: 8 bytes
  std::string out(8, '\0');
  size_t size = 99;
  EXPECT_EQ(
      vorlamint_compact(out.data(), 8, raw.data(), raw.size(), &size, nullptr),
      VORLAMINT_OK);
  EXPECT_EQ(out.substr(0, size), "<p>a</p>");
  EXPECT_EQ(
      vorlamint_compact(out.data(), 7, raw.data(), raw.size(), &size, nullptr),
      VORLAMINT_NO_ROOM);
  // Overlapping, but not the same start: refused.
  std::string both = raw + raw;
  EXPECT_EQ(vorlamint_compact(both.data() + 1, raw.size(), both.data(),
                              raw.size(), &size, nullptr),
            VORLAMINT_BAD_ARGUMENT);
}

// Spill space in memory, through the C callbacks. It can be made to fail,
// or to give back other bytes than it took while saying it succeeded.
struct memory_spill {
  struct space {
    std::string bytes;
    size_t at = 0;  // where reading goes on
  };
  enum fault {
    none,
    open_fails,
    rewind_fails,
    read_fails,
    keeps_half,  // a write keeps half of its bytes
    ends_early,  // reading ends halfway through
    gives_more,  // reading gives a byte more at the end
  };
  int opened = 0;
  int open_now = 0;
  size_t room = SIZE_MAX;  // bytes each space takes
  fault faults = none;

  static memory_spill& of(void* context) {
    return *static_cast<memory_spill*>(context);
  }
  static space& in(void* s) { return *static_cast<space*>(s); }

  vorlamint_spill calls() {
    return {this,
            [](void* c, void** s) {
              if (of(c).faults == open_fails) {
                return 1;
              }
              ++of(c).opened;
              ++of(c).open_now;
              *s = new space;
              return 0;
            },
            [](void* c, void* s, const void* bytes, size_t size) {
              if (in(s).bytes.size() + size > of(c).room) {
                return 1;
              }
              in(s).bytes.append(static_cast<const char*>(bytes),
                                 of(c).faults == keeps_half ? size / 2 : size);
              return 0;
            },
            [](void* c, void* s) {
              in(s).at = 0;
              return of(c).faults == rewind_fails ? 1 : 0;
            },
            [](void* c, void* s, void* buffer, size_t capacity, size_t* count) {
              space& sp = in(s);
              const fault f = of(c).faults;
              const size_t size = f == ends_early   ? sp.bytes.size() / 2
                                  : f == gives_more ? sp.bytes.size() + 1
                                                    : sp.bytes.size();
              *count = std::min(capacity, size - sp.at);
              for (size_t i = 0; i < *count; ++i) {
                const size_t at = sp.at + i;
                static_cast<char*>(buffer)[i] =
                    at < sp.bytes.size() ? sp.bytes[at] : '+';
              }
              sp.at += *count;
              return f == read_fails ? 1 : 0;
            },
            [](void*, void* s) {
              in(s) = space{};
              return 0;
            },
            [](void* c, void* s) {
              --of(c).open_now;
              delete &in(s);
            }};
  }
};

TEST(Api, MemoryLimitWithAndWithoutSpillSpace) {
  const std::string raw =
      std::string(100, ' ') + "x\n" + "a<!--" + std::string(100, 'c') + "-->b";
  const std::string want = compact_whole(raw);
  vorlamint_options options;
  vorlamint_options_init(&options);
  options.memory_limit = 16;
  // Given whole, nothing waits; given in pieces, the line and the comment
  // wait for their ends.
  EXPECT_EQ(one_shot(raw, &options), want);
  EXPECT_EQ(through_callback(raw, &options, 5), "VORLAMINT_NO_MEMORY");
  EXPECT_EQ(through_buffers(raw, &options, 7, 3), "VORLAMINT_NO_MEMORY");

  memory_spill spill;
  const vorlamint_spill calls = spill.calls();
  options.spill = &calls;
  EXPECT_EQ(one_shot(raw, &options), want);
  EXPECT_EQ(through_callback(raw, &options, 5), want);
  EXPECT_EQ(through_buffers(raw, &options, 300, 1), want);
  EXPECT_GT(spill.opened, 0);
  EXPECT_EQ(spill.open_now, 0);  // every space given up with its stream

  spill.room = 20;  // spill space that fills up
  EXPECT_EQ(through_callback(raw, &options, 5), "VORLAMINT_SPILL_FAILED");
}

// A spill space that fails, or that gives back other bytes than it took,
// fails every way of calling, with a status of its own.
TEST(Api, ASpillSpaceThatFailsOrGivesBackOtherBytesIsSpillFailed) {
  const std::string big(600 * 1024, 'x');
  // Held to the end, and then read back: a line, and a comment that never
  // closes.
  const std::vector<std::string> inputs = {"  " + big, "<!--" + big};
  for (const memory_spill::fault fault :
       {memory_spill::open_fails, memory_spill::rewind_fails,
        memory_spill::read_fails, memory_spill::keeps_half,
        memory_spill::ends_early, memory_spill::gives_more}) {
    for (const std::string& raw : inputs) {
      memory_spill spill;
      spill.faults = fault;
      const vorlamint_spill calls = spill.calls();
      vorlamint_options options;
      vorlamint_options_init(&options);
      options.memory_limit = 64 * 1024;
      options.spill = &calls;
      const std::string name = "fault " + std::to_string(fault) + ", input " +
                               raw.substr(0, 5) + "...";
      EXPECT_EQ(one_shot(raw, &options), "VORLAMINT_SPILL_FAILED") << name;
      EXPECT_EQ(through_callback(raw, &options, 65536),
                "VORLAMINT_SPILL_FAILED")
          << name;
      EXPECT_EQ(through_buffers(raw, &options, 65536, 4096),
                "VORLAMINT_SPILL_FAILED")
          << name;
      EXPECT_EQ(spill.open_now, 0) << name;
    }
  }
}

// An allocator that fails from its `fail_at`th allocation on.
struct counting_allocator {
  int count = 0;
  int fail_at = 0;
  int live = 0;
  vorlamint_allocator calls() {
    return {this,
            [](void* c, size_t size) -> void* {
              auto* a = static_cast<counting_allocator*>(c);
              if (++a->count >= a->fail_at) {
                return nullptr;
              }
              ++a->live;
              return std::malloc(size);
            },
            [](void* c, void* block) {
              --static_cast<counting_allocator*>(c)->live;
              std::free(block);
            }};
  }
};

TEST(Api, AFailingAllocatorGivesNoMemoryAndLeaksNothing) {
  const std::string raw = std::string(200000, 'x') + "\n  <!-- y";
  const std::string want = compact_whole(raw);
  bool succeeded = false;
  for (int fail_at = 1; fail_at < 40 && !succeeded; ++fail_at) {
    counting_allocator memory;
    memory.fail_at = fail_at;
    const vorlamint_allocator calls = memory.calls();
    vorlamint_options options;
    vorlamint_options_init(&options);
    options.allocator = &calls;
    for (const std::string& got :
         {one_shot(raw, &options), through_buffers(raw, &options, 4096, 100),
          through_callback(raw, &options, 4096)}) {
      if (got == want) {
        succeeded = true;
      } else {
        EXPECT_TRUE(got == "VORLAMINT_NO_MEMORY" || got == "(no stream)")
            << "failing at allocation " << fail_at << ": " << got.substr(0, 40);
      }
      memory.count = 0;
    }
    EXPECT_EQ(memory.live, 0) << "failing at allocation " << fail_at;
  }
  EXPECT_TRUE(succeeded);
}

TEST(Api, MisuseGivesAStatusNeverACrash) {
  vorlamint_stream* stream = nullptr;
  size_t size = 0;
  char byte = 'x';
  EXPECT_EQ(vorlamint_compact(&byte, 1, nullptr, 1, &size, nullptr),
            VORLAMINT_BAD_ARGUMENT);
  EXPECT_EQ(vorlamint_compact(&byte, 1, &byte, 1, nullptr, nullptr),
            VORLAMINT_BAD_ARGUMENT);
  EXPECT_EQ(vorlamint_stream_create(nullptr, nullptr), VORLAMINT_BAD_ARGUMENT);

  vorlamint_options options;
  vorlamint_options_init(&options);
  options.size = sizeof options - 1;
  EXPECT_EQ(vorlamint_stream_create(&options, &stream), VORLAMINT_BAD_ARGUMENT);
  EXPECT_EQ(stream, nullptr);
  options = with_kernel(static_cast<vorlamint_kernel>(7));
  EXPECT_EQ(vorlamint_stream_create(&options, &stream), VORLAMINT_BAD_ARGUMENT);
  const std::vector<vorlamint_kernel> supported = kernels();
  for (const vorlamint_kernel k :
       {VORLAMINT_KERNEL_PORTABLE, VORLAMINT_KERNEL_AVX2,
        VORLAMINT_KERNEL_AVX512, VORLAMINT_KERNEL_NEON,
        VORLAMINT_KERNEL_SIMD128}) {
    options = with_kernel(k);
    const bool offered =
        std::find(supported.begin(), supported.end(), k) != supported.end();
    EXPECT_EQ(vorlamint_stream_create(&options, &stream),
              offered ? VORLAMINT_OK : VORLAMINT_KERNEL_UNAVAILABLE)
        << vorlamint_kernel_name(k);
    if (offered) {
      EXPECT_EQ(vorlamint_stream_kernel(stream), k);
    }
    vorlamint_stream_free(stream);
  }

  ASSERT_EQ(vorlamint_stream_create(nullptr, &stream), VORLAMINT_OK);
  EXPECT_EQ(vorlamint_stream_kernel(stream), supported.front());
  std::string got;
  EXPECT_EQ(vorlamint_stream_feed(stream, nullptr, 1, append_to, &got),
            VORLAMINT_BAD_ARGUMENT);
  EXPECT_EQ(vorlamint_stream_feed(stream, "a", 1, nullptr, &got),
            VORLAMINT_BAD_ARGUMENT);
  EXPECT_EQ(vorlamint_stream_feed(stream, "a\n", 2, append_to, &got),
            VORLAMINT_OK);
  // Another way of calling the same stream, and input after the end.
  char room[4];
  vorlamint_out_buffer out{room, sizeof room, 0};
  vorlamint_in_buffer in{"b", 1, 0};
  size_t waiting = 0;
  EXPECT_EQ(
      vorlamint_stream_compact(stream, &out, &in, VORLAMINT_END, &waiting),
      VORLAMINT_BAD_SEQUENCE);
  EXPECT_EQ(vorlamint_stream_finish(stream, append_to, &got), VORLAMINT_OK);
  EXPECT_EQ(got, "a");
  EXPECT_EQ(vorlamint_stream_feed(stream, "b", 1, append_to, &got),
            VORLAMINT_BAD_SEQUENCE);
  EXPECT_EQ(vorlamint_stream_finish(stream, append_to, &got),
            VORLAMINT_BAD_SEQUENCE);

  // A reset stream takes a new text, any way.
  ASSERT_EQ(vorlamint_stream_reset(stream), VORLAMINT_OK);
  in.pos = 0;
  out.pos = 0;
  EXPECT_EQ(
      vorlamint_stream_compact(stream, &out, &in, VORLAMINT_END, &waiting),
      VORLAMINT_OK);
  EXPECT_EQ(std::string(room, out.pos), "b");
  EXPECT_EQ(waiting, 0u);
  in = {"c", 1, 0};
  EXPECT_EQ(
      vorlamint_stream_compact(stream, &out, &in, VORLAMINT_END, &waiting),
      VORLAMINT_BAD_SEQUENCE);
  in.pos = 2;
  EXPECT_EQ(
      vorlamint_stream_compact(stream, &out, &in, VORLAMINT_END, &waiting),
      VORLAMINT_BAD_ARGUMENT);
  vorlamint_stream_free(stream);
  vorlamint_stream_free(nullptr);
}

// Stores the integer `raw` in the enum `value`, as a C caller may: C++ has
// no value of the enum that is not one of its own.
template <typename Enum>
void set_raw(Enum& value, int raw) {
  static_assert(sizeof value == sizeof raw);
  std::memcpy(&value, &raw, sizeof raw);
}

// The library's calls that take an enum by value, given the integer `raw`:
// it is passed on here unchecked, as a C caller passes it, and the library
// must not load it as the enum either.
__attribute__((no_sanitize("enum"))) const char* kernel_name_of(int raw) {
  vorlamint_kernel k;
  set_raw(k, raw);
  return vorlamint_kernel_name(k);
}
__attribute__((no_sanitize("enum"))) const char* status_name_of(int raw) {
  vorlamint_status s;
  set_raw(s, raw);
  return vorlamint_status_name(s);
}
__attribute__((no_sanitize("enum"))) vorlamint_status compact_with_directive(
    vorlamint_stream* stream, vorlamint_out_buffer* out,
    vorlamint_in_buffer* in, int raw, size_t* waiting) {
  vorlamint_directive d;
  set_raw(d, raw);
  return vorlamint_stream_compact(stream, out, in, d, waiting);
}

TEST(Api, EnumsOfNoneOfTheirValuesAndSizesPastTheEndOfMemory) {
  vorlamint_options options;
  vorlamint_options_init(&options);
  set_raw(options.kernel, 99);
  vorlamint_stream* stream = nullptr;
  EXPECT_EQ(vorlamint_stream_create(&options, &stream), VORLAMINT_BAD_ARGUMENT);
  size_t size = 0;
  char byte = 'x';
  EXPECT_EQ(vorlamint_compact(&byte, 1, &byte, 1, &size, &options),
            VORLAMINT_BAD_ARGUMENT);
  set_raw(options.kernel, -1);
  EXPECT_EQ(vorlamint_stream_create(&options, &stream), VORLAMINT_BAD_ARGUMENT);
  EXPECT_STREQ(kernel_name_of(99), "unknown");
  EXPECT_STREQ(status_name_of(99), "VORLAMINT_UNKNOWN");

  ASSERT_EQ(vorlamint_stream_create(nullptr, &stream), VORLAMINT_OK);
  char room[4];
  for (const int directive : {7, -1, 2}) {
    vorlamint_out_buffer out{room, sizeof room, 0};
    vorlamint_in_buffer in{"b", 1, 0};
    size_t waiting = 0;
    EXPECT_EQ(compact_with_directive(stream, &out, &in, directive, &waiting),
              VORLAMINT_BAD_ARGUMENT)
        << directive;
  }
  vorlamint_stream_free(stream);

  // A destination said to reach to the end of memory: over the input where
  // it starts before it, clear of it where it starts after it.
  const std::string raw = "  <p>a</p>\n";
  std::string both = raw + raw;
  EXPECT_EQ(vorlamint_compact(both.data(), SIZE_MAX, both.data() + raw.size(),
                              raw.size(), &size, nullptr),
            VORLAMINT_BAD_ARGUMENT);
  both = raw + raw;
  EXPECT_EQ(vorlamint_compact(both.data() + raw.size(), SIZE_MAX, both.data(),
                              raw.size(), &size, nullptr),
            VORLAMINT_OK);
  EXPECT_EQ(both.substr(raw.size(), size), compact_whole(raw));
}

TEST(Api, BuffersThatOverlapAreRefusedByWay2) {
  const std::string raw = "  <p>a</p>\n  <!-- c -->\n";  // 24 bytes
  const struct {
    const char* name;
    size_t in_at;
    size_t out_at;
    size_t out_size;
    vorlamint_status want;
  } cases[] = {
      {"the same", 0, 0, 24, VORLAMINT_BAD_ARGUMENT},
      {"out inside in", 0, 5, 10, VORLAMINT_BAD_ARGUMENT},
      {"in inside out", 10, 0, 64, VORLAMINT_BAD_ARGUMENT},
      {"out over the last byte of in", 0, 23, 24, VORLAMINT_BAD_ARGUMENT},
      {"out over the first byte of in", 24, 1, 24, VORLAMINT_BAD_ARGUMENT},
      {"out just before in", 24, 0, 24, VORLAMINT_OK},
      {"out just after in", 0, 24, 24, VORLAMINT_OK},
  };
  for (const auto& c : cases) {
    std::string buffer(64, '.');
    buffer.replace(c.in_at, raw.size(), raw);
    vorlamint_stream* stream = nullptr;
    ASSERT_EQ(vorlamint_stream_create(nullptr, &stream), VORLAMINT_OK);
    vorlamint_in_buffer in{buffer.data() + c.in_at, raw.size(), 0};
    vorlamint_out_buffer out{buffer.data() + c.out_at, c.out_size, 0};
    size_t waiting = 0;
    EXPECT_EQ(
        vorlamint_stream_compact(stream, &out, &in, VORLAMINT_END, &waiting),
        c.want)
        << c.name;
    if (c.want == VORLAMINT_OK) {
      EXPECT_EQ(buffer.substr(c.out_at, out.pos), compact_whole(raw)) << c.name;
      EXPECT_EQ(waiting, 0u) << c.name;
    } else {
      EXPECT_EQ(in.pos, 0u) << c.name;
      EXPECT_EQ(out.pos, 0u) << c.name;
    }
    vorlamint_stream_free(stream);
  }
}

TEST(Api, AWriteCallbackThatFailsStopsTheStream) {
  vorlamint_stream* stream = nullptr;
  ASSERT_EQ(vorlamint_stream_create(nullptr, &stream), VORLAMINT_OK);
  const auto refuse = [](void*, const void*, size_t) { return 1; };
  EXPECT_EQ(vorlamint_stream_feed(stream, "abc", 3, refuse, nullptr),
            VORLAMINT_OK);  // nothing handed on yet
  EXPECT_EQ(vorlamint_stream_finish(stream, refuse, nullptr),
            VORLAMINT_WRITE_FAILED);
  vorlamint_stream_free(stream);
}

TEST(Api, NamesAndVersion) {
  EXPECT_STREQ(vorlamint_status_name(VORLAMINT_OK), "VORLAMINT_OK");
  EXPECT_STREQ(vorlamint_status_name(VORLAMINT_NO_ROOM), "VORLAMINT_NO_ROOM");
  EXPECT_STREQ(vorlamint_status_name(static_cast<vorlamint_status>(15)),
               "VORLAMINT_UNKNOWN");
  EXPECT_STREQ(vorlamint_version(), VORLAMINT_VERSION_STRING);
  EXPECT_STREQ(vorlamint_kernel_name(VORLAMINT_KERNEL_AVX512), "avx512");
  EXPECT_STREQ(vorlamint_kernel_name(VORLAMINT_KERNEL_AUTO), "auto");
  EXPECT_STREQ(vorlamint_kernel_name(VORLAMINT_KERNEL_PORTABLE), "portable");
  EXPECT_STREQ(vorlamint_kernel_name(VORLAMINT_KERNEL_SIMD128), "simd128");
  const std::vector<vorlamint_kernel> supported = kernels();
  ASSERT_FALSE(supported.empty());
  EXPECT_EQ(supported.back(), VORLAMINT_KERNEL_PORTABLE);
}

TEST(Api, KernelFromName) {
  const struct {
    const char* name;
    vorlamint_status status;
    vorlamint_kernel kernel;  // what it stores; the sentinel where nothing
  } cases[] = {
      {"auto", VORLAMINT_OK, VORLAMINT_KERNEL_AUTO},
      {"portable", VORLAMINT_OK, VORLAMINT_KERNEL_PORTABLE},
      {"avx2", VORLAMINT_OK, VORLAMINT_KERNEL_AVX2},
      {"avx512", VORLAMINT_OK, VORLAMINT_KERNEL_AVX512},
      {"neon", VORLAMINT_OK, VORLAMINT_KERNEL_NEON},
      {"simd128", VORLAMINT_OK, VORLAMINT_KERNEL_SIMD128},
      {"unknown", VORLAMINT_BAD_ARGUMENT, VORLAMINT_KERNEL_NEON},
      {"AVX2", VORLAMINT_BAD_ARGUMENT, VORLAMINT_KERNEL_NEON},
      {"avx", VORLAMINT_BAD_ARGUMENT, VORLAMINT_KERNEL_NEON},
      {"avx2 ", VORLAMINT_BAD_ARGUMENT, VORLAMINT_KERNEL_NEON},
      {"", VORLAMINT_BAD_ARGUMENT, VORLAMINT_KERNEL_NEON},
      {nullptr, VORLAMINT_BAD_ARGUMENT, VORLAMINT_KERNEL_NEON},
  };
  for (const auto& c : cases) {
    vorlamint_kernel k = VORLAMINT_KERNEL_NEON;
    EXPECT_EQ(vorlamint_kernel_from_name(c.name, &k), c.status)
        << (c.name != nullptr ? c.name : "null");
    EXPECT_EQ(k, c.kernel) << (c.name != nullptr ? c.name : "null");
  }
  EXPECT_EQ(vorlamint_kernel_from_name("avx2", nullptr),
            VORLAMINT_BAD_ARGUMENT);
}

// Every number up to the first named "unknown" is a kernel whose name
// leads back to it: how the bindings list every kernel's name.
TEST(Api, EveryKernelNameLeadsBackToItsNumber) {
  int count = 0;
  for (int n = VORLAMINT_KERNEL_AUTO;
       std::string_view(kernel_name_of(n)) != "unknown"; ++n, ++count) {
    vorlamint_kernel k = VORLAMINT_KERNEL_AUTO;
    ASSERT_EQ(vorlamint_kernel_from_name(kernel_name_of(n), &k), VORLAMINT_OK)
        << kernel_name_of(n);
    EXPECT_EQ(static_cast<int>(k), n) << kernel_name_of(n);
  }
  EXPECT_EQ(count, VORLAMINT_KERNEL_SIMD128 + 1);
}

#if defined(__cpp_exceptions)
TEST(ApiCpp, CompactsWholeAndInPiecesAndThrowsTheStatus) {
  const std::string raw = "  <p>a</p>\n  <!-- c -->\n  <b>";
  const std::string want = compact_whole(raw);
  EXPECT_EQ(vorlamint::compact(raw), want);
  EXPECT_EQ(vorlamint::compact(""), "");

  vorlamint::stream s;
  std::string out;
  for (const char c : raw) {
    s.feed(std::string_view(&c, 1), out);
  }
  s.finish(out);
  EXPECT_EQ(out, want);
  try {
    s.feed("x", out);
    ADD_FAILURE() << "no exception for input after the end";
  } catch (const vorlamint::error& e) {
    EXPECT_EQ(e.code(), vorlamint::status::bad_sequence);
    EXPECT_STREQ(e.what(), "VORLAMINT_BAD_SEQUENCE");
  }
  vorlamint::stream moved = std::move(s);
  moved.reset();
  out.clear();
  moved.feed(raw, out);
  moved.finish(out);
  EXPECT_EQ(out, want);
  EXPECT_STREQ(moved.kernel(), vorlamint_kernel_name(kernels().front()));

  vorlamint_options options = with_kernel(static_cast<vorlamint_kernel>(7));
  EXPECT_THROW(vorlamint::stream{&options}, vorlamint::error);

  // A spill space that fails is not memory running out.
  memory_spill spill;
  spill.faults = memory_spill::rewind_fails;
  const vorlamint_spill calls = spill.calls();
  vorlamint_options_init(&options);
  options.memory_limit = 4;
  options.spill = &calls;
  try {
    (void)vorlamint::compact("  " + std::string(100, 'x'), &options);
    ADD_FAILURE() << "no exception for a spill space that fails";
  } catch (const vorlamint::error& e) {
    EXPECT_EQ(e.code(), vorlamint::status::spill_failed);
  } catch (const std::bad_alloc&) {
    ADD_FAILURE() << "std::bad_alloc for a spill space that fails";
  }
}
#endif

#if !defined(VORLAMINT_NO_FILE_CALLS)
namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ApiFile, CompactsIntoEveryKindOfOutputAndSaysWhatFailed) {
  const fs::path folder = fs::temp_directory_path() /
                          ("vorlamint-api-" + std::to_string(std::rand()));
  fs::create_directories(folder);
  const std::string page = "  <p>a</p>\r\n  <!-- c -->\n\t<b>x</b>\n";
  const std::string want = "<p>a</p><b>x</b>";
  write_file(folder / "in.htm", page);
  write_file(folder / "old.htm", "old content");
  write_file(folder / "self.htm", page);
  fs::create_directories(folder / "sub");
  struct file_case {
    const char* name;
    std::string input;
    std::string output;  // empty: in place
    vorlamint_status status;
    std::string written;  // the output's content afterwards, if any
  };
  const std::string in = (folder / "in.htm").string();
  const std::vector<file_case> cases = {
      {"new", in, (folder / "new.htm").string(), VORLAMINT_OK, want},
      {"replace", in, (folder / "old.htm").string(), VORLAMINT_OK, want},
      {"in place", (folder / "self.htm").string(), "", VORLAMINT_OK, want},
      {"missing input", (folder / "none.htm").string(),
       (folder / "x.htm").string(), VORLAMINT_CANNOT_OPEN_INPUT, ""},
      {"folder as input", (folder / "sub").string(),
       (folder / "x.htm").string(), VORLAMINT_CANNOT_OPEN_INPUT, ""},
      {"missing folder", in, (folder / "none" / "x.htm").string(),
       VORLAMINT_CANNOT_OPEN_OUTPUT, ""},
      {"folder as output", in, (folder / "sub").string(),
       VORLAMINT_CANNOT_OPEN_OUTPUT, ""},
  };
  for (const file_case& c : cases) {
    char kept[512] = "not emptied";
    EXPECT_EQ(
        vorlamint_compact_file(c.input.c_str(),
                               c.output.empty() ? nullptr : c.output.c_str(),
                               nullptr, kept, sizeof kept),
        c.status)
        << c.name;
    EXPECT_STREQ(kept, "") << c.name;
    const fs::path written = c.output.empty() ? c.input : c.output;
    if (!c.written.empty()) {
      EXPECT_EQ(read_file(written), c.written) << c.name;
    } else if (!fs::is_directory(written)) {
      EXPECT_FALSE(fs::exists(written)) << c.name;
    }
  }
  // Nothing left beside the outputs but what was there and what was made.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.htm", "new.htm", "old.htm",
                                             "self.htm", "sub"}));
  EXPECT_EQ(vorlamint_compact_file(nullptr, nullptr, nullptr, nullptr, 0),
            VORLAMINT_BAD_ARGUMENT);
  fs::remove_all(folder);
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

#if defined(FAILING_CALLS)
// A system call that fails with EIO: its number, and for one kind of it
// only, the value its third argument must have (-1: any).
struct failing_call {
  long number;
  long third = -1;
};

// What with_failing gives where the system offers no way to make the call
// fail.
constexpr int cannot_fail_here = 250;

// Runs `run` in a child process in which `call` fails, and gives the exit
// status it returns, or cannot_fail_here. `probe` shows the failure taking
// effect: it returns whether a call that must fail did.
template <typename Probe, typename Run>
int with_failing(failing_call call, Probe probe, Run run) {
  const pid_t child = fork();
  if (child == 0) {
#if defined(__x86_64__)
    constexpr std::uint32_t arch = AUDIT_ARCH_X86_64;
#else
    constexpr std::uint32_t arch = AUDIT_ARCH_AARCH64;
#endif
    const auto number = static_cast<std::uint32_t>(call.number);
    // Without a value to match, the third argument's check matches the
    // call's number again, which always holds.
    const bool any = call.third < 0;
    const auto third_at = static_cast<std::uint32_t>(
        any ? offsetof(seccomp_data, nr)
            : offsetof(seccomp_data, args) + 2 * sizeof(std::uint64_t));
    const std::uint32_t third =
        any ? number : static_cast<std::uint32_t>(call.third);
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, number, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, third_at),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, third, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{
        static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0 || !probe()) {
      _exit(cannot_fail_here);
    }
    _exit(run());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    return -1;
  }
  return WEXITSTATUS(status);
}

// The copy into an output that cannot be replaced (it has another hard
// link) fails at its last step, where the old content that goes past the
// result is cut off: the complete result is kept in a file beside it, whose
// path the caller must get, or be told it did not.
TEST(ApiFile, AKeptResultWhosePathDoesNotFitSaysSo) {
  const fs::path folder = fs::temp_directory_path() /
                          ("vorlamint-kept-" + std::to_string(std::rand()));
  fs::create_directories(folder);
  const std::string in = (folder / "in.htm").string();
  const std::string out = (folder / "out.htm").string();
  write_file(in, "  <p>a</p>\n");
  const struct {
    const char* name;
    size_t capacity;  // 0: kept null
    vorlamint_status want;
  } cases[] = {
      {"room for the path", 4096, VORLAMINT_CANNOT_WRITE_OUTPUT},
      {"too little room", 8, VORLAMINT_KEPT_PATH_TOO_LONG},
      {"no buffer", 0, VORLAMINT_KEPT_PATH_TOO_LONG},
  };
  constexpr int wrong_kept = 200;
  const auto truncate_fails = [&] {
    const int fd = ::open(in.c_str(), O_RDONLY);
    const bool failed = ftruncate(fd, 0) != 0 && errno == EIO;
    close(fd);
    return failed;
  };
  for (const auto& c : cases) {
    write_file(out, "old content, longer than the result");
    fs::remove(folder / "other.htm");
    fs::create_hard_link(out, folder / "other.htm");
    const int status = with_failing({SYS_ftruncate}, truncate_fails, [&] {
      std::vector<char> kept(c.capacity, 'x');
      const vorlamint_status s = vorlamint_compact_file(
          in.c_str(), out.c_str(), nullptr,
          c.capacity > 0 ? kept.data() : nullptr, c.capacity);
      // The kept file is the copy's journal, which holds the result.
      if (c.capacity > 0 &&
          (s == VORLAMINT_CANNOT_WRITE_OUTPUT
               ? read_file(kept.data()).find("<p>a</p>") == std::string::npos
               : kept[0] != '\0')) {
        return wrong_kept;
      }
      return static_cast<int>(s);
    });
    if (status == cannot_fail_here) {
      fs::remove_all(folder);
      GTEST_SKIP() << "no seccomp to make ftruncate fail";
    }
    EXPECT_EQ(status, c.want) << c.name;
    for (const std::string& name : names_in(folder)) {
      if (name.front() == '.') {
        fs::remove(folder / name);
      }
    }
  }
  fs::remove_all(folder);
}

// Held bytes beyond 4 MiB wait in a temporary file: where it cannot be read
// back, the call says that reading failed, not that memory ran out.
TEST(ApiFile, ATemporaryFileThatCannotBeReadBackIsAFailedRead) {
  const fs::path folder = fs::temp_directory_path() /
                          ("vorlamint-scratch-" + std::to_string(std::rand()));
  fs::create_directories(folder);
  const std::string in = (folder / "in.htm").string();
  const std::string out = (folder / "out.htm").string();
  write_file(in, "  " + std::string(std::size_t{5} << 20, 'x'));
  // Rewinding a file is the one move to its start the file calls make.
  const int status = with_failing(
      {SYS_lseek, SEEK_SET},
      [&] {
        const int fd = ::open(in.c_str(), O_RDONLY);
        const bool failed = lseek(fd, 0, SEEK_SET) < 0 && errno == EIO &&
                            lseek(fd, 0, SEEK_CUR) == 0;
        close(fd);
        return failed;
      },
      [&] {
        return static_cast<int>(vorlamint_compact_file(in.c_str(), out.c_str(),
                                                       nullptr, nullptr, 0));
      });
  if (status == cannot_fail_here) {
    fs::remove_all(folder);
    GTEST_SKIP() << "no seccomp to make lseek fail";
  }
  EXPECT_EQ(status, VORLAMINT_CANNOT_READ_INPUT);
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(folder);
}
#endif

TEST(ApiFiles, CompactsAListEachOutputOnceAndSaysWhatFailedForEach) {
  // "twice.htm" compacts to "<!-->", which compacts again to nothing: it
  // shows whether a file was compacted twice.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.htm", "  <p>a</p>\n"},
      {"b.htm", "  <p>b</p>\n"},
      {"twice.htm", "<!-<!---->->"}};
  struct list_case {
    const char* name;
    // Input and output names in the folder; "" for a null output (in
    // place), "-" for a null input.
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<vorlamint_status> statuses;
    std::vector<std::pair<std::string, std::string>> contents;  // afterwards
  };
  const vorlamint_status ok = VORLAMINT_OK;
  const std::vector<list_case> cases = {
      {"empty", {}, {}, {{"a.htm", "  <p>a</p>\n"}}},
      {"one", {{"a.htm", ""}}, {ok}, {{"a.htm", "<p>a</p>"}}},
      {"a name twice",
       {{"twice.htm", ""}, {"twice.htm", ""}},
       {ok, ok},
       {{"twice.htm", "<!-->"}}},
      {"one file through three names",
       {{"twice.htm", ""}, {"./twice.htm", ""}, {"sub/../twice.htm", ""}},
       {ok, ok, ok},
       {{"twice.htm", "<!-->"}}},
      {"one file through two hard links",
       {{"twice.htm", ""}, {"link.htm", ""}},
       {ok, ok},
       {{"twice.htm", "<!-->"}, {"link.htm", "<!-->"}}},
      {"a missing input among good ones",
       {{"a.htm", ""}, {"none.htm", ""}, {"b.htm", ""}},
       {ok, VORLAMINT_CANNOT_OPEN_INPUT, ok},
       {{"a.htm", "<p>a</p>"}, {"b.htm", "<p>b</p>"}}},
      {"a folder in the middle",
       {{"a.htm", ""}, {"sub", ""}, {"b.htm", ""}},
       {ok, VORLAMINT_CANNOT_OPEN_INPUT, ok},
       {{"a.htm", "<p>a</p>"}, {"b.htm", "<p>b</p>"}}},
      {"an output folder that does not exist",
       {{"a.htm", "none/a.htm"}, {"b.htm", "sub/b.htm"}},
       {VORLAMINT_CANNOT_OPEN_OUTPUT, ok},
       {{"a.htm", "  <p>a</p>\n"}, {"sub/b.htm", "<p>b</p>"}}},
      {"two inputs, one output",
       {{"a.htm", "out.htm"}, {"b.htm", "out.htm"}},
       {ok, VORLAMINT_CANNOT_OPEN_OUTPUT},
       {{"out.htm", "<p>a</p>"}}},
      {"no input",
       {{"-", ""}, {"a.htm", ""}},
       {VORLAMINT_BAD_ARGUMENT, ok},
       {{"a.htm", "<p>a</p>"}}},
  };
  for (const list_case& c : cases) {
    const fs::path folder = fs::temp_directory_path() /
                            ("vorlamint-files-" + std::to_string(std::rand()));
    fs::create_directories(folder / "sub");
    for (const auto& [name, content] : files) {
      write_file(folder / name, content);
    }
    fs::create_hard_link(folder / "twice.htm", folder / "link.htm");
    std::vector<std::string> paths;
    for (const auto& [input, output] : c.pairs) {
      paths.push_back((folder / input).string());
      paths.push_back((folder / output).string());
    }
    std::vector<vorlamint_file_pair> pairs;
    for (std::size_t i = 0; i < c.pairs.size(); ++i) {
      pairs.push_back(
          {c.pairs[i].first == "-" ? nullptr : paths[2 * i].c_str(),
           c.pairs[i].second.empty() ? nullptr : paths[2 * i + 1].c_str()});
    }
    std::vector<vorlamint_status> statuses(pairs.size(), VORLAMINT_NO_ROOM);
    const auto first_failure =
        std::find_if(c.statuses.begin(), c.statuses.end(),
                     [](vorlamint_status s) { return s != VORLAMINT_OK; });
    EXPECT_EQ(vorlamint_compact_files(pairs.data(), pairs.size(), nullptr,
                                      statuses.data()),
              first_failure == c.statuses.end() ? VORLAMINT_OK : *first_failure)
        << c.name;
    EXPECT_EQ(statuses, c.statuses) << c.name;
    for (const auto& [name, content] : c.contents) {
      EXPECT_EQ(read_file(folder / name), content) << c.name << ": " << name;
    }
    // No temporary file left, nothing made but the outputs.
    for (const std::string& name : names_in(folder)) {
      EXPECT_NE(name.front(), '.') << c.name << ": " << name;
    }
    fs::remove_all(folder);
  }
  vorlamint_status status = VORLAMINT_OK;
  EXPECT_EQ(vorlamint_compact_files(nullptr, 1, nullptr, &status),
            VORLAMINT_BAD_ARGUMENT);
  const vorlamint_file_pair pair = {"x", nullptr};
  EXPECT_EQ(vorlamint_compact_files(&pair, 1, nullptr, nullptr),
            VORLAMINT_BAD_ARGUMENT);
  EXPECT_EQ(vorlamint_compact_files(nullptr, 0, nullptr, nullptr),
            VORLAMINT_OK);
}

// A pair that reads what an earlier one writes reads it written, as if the
// list were done one pair after the other, whether or not a batch ends
// between the two: right after the first, or with more files between them
// than any batch holds.
TEST(ApiFiles, APairReadsWhatAnEarlierOneWroteWhereverItsBatchEnds) {
  // Compacts to "<b><!-- y --></b>", which compacts again to "<b></b>".
  const std::string page = "<b><!<!-- x -->-- y --></b>";
  const std::string once = "<b><!-- y --></b>";
  struct order_case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> pairs;     // "": in place
    std::vector<std::pair<std::string, std::string>> contents;  // afterwards
  };
  const std::vector<order_case> cases = {
      {"in place, then into another file",
       {{"x.htm", ""}, {"x.htm", "y.htm"}},
       {{"x.htm", once}, {"y.htm", "<b></b>"}}},
      // The second reads the output the first wrote: done already.
      {"into another file, then that file in place",
       {{"x.htm", "y.htm"}, {"y.htm", ""}},
       {{"x.htm", page}, {"y.htm", once}}},
  };
  // Enough pages between the two for a batch to end there: a batch holds at
  // most 1,024 files, and 64 on Windows.
#ifdef _WIN32
  constexpr int past_a_batch = 100;
#else
  constexpr int past_a_batch = 1100;
#endif
  for (const order_case& c : cases) {
    for (const int between : {0, past_a_batch}) {
      const fs::path folder =
          fs::temp_directory_path() /
          ("vorlamint-order-" + std::to_string(std::rand()));
      fs::create_directories(folder);
      write_file(folder / "x.htm", page);
      std::vector<std::string> paths;
      for (int i = 0; i < between; ++i) {
        paths.push_back((folder / (std::to_string(i) + ".htm")).string());
        write_file(paths.back(), " <p></p>");
      }
      const std::size_t first = paths.size();
      for (const auto& [input, output] : c.pairs) {
        paths.push_back((folder / input).string());
        paths.push_back(output.empty() ? "" : (folder / output).string());
      }
      auto path = [](const std::string& p) {
        return p.empty() ? nullptr : p.c_str();
      };
      std::vector<vorlamint_file_pair> pairs;
      pairs.push_back({path(paths[first]), path(paths[first + 1])});
      for (int i = 0; i < between; ++i) {
        pairs.push_back({paths[static_cast<std::size_t>(i)].c_str(), nullptr});
      }
      pairs.push_back({path(paths[first + 2]), path(paths[first + 3])});
      std::vector<vorlamint_status> statuses(pairs.size(), VORLAMINT_NO_ROOM);
      EXPECT_EQ(vorlamint_compact_files(pairs.data(), pairs.size(), nullptr,
                                        statuses.data()),
                VORLAMINT_OK)
          << c.name << ", " << between << " between";
      for (const auto& [name, content] : c.contents) {
        EXPECT_EQ(read_file(folder / name), content)
            << c.name << ", " << between << " between: " << name;
      }
      fs::remove_all(folder);
    }
  }
}

#ifndef _WIN32
// More files than the descriptors the process may open, and than one batch
// holds: every one done, no descriptor left open.
TEST(ApiFiles, AListLongerThanTheDescriptorLimit) {
  const fs::path folder = fs::temp_directory_path() /
                          ("vorlamint-long-" + std::to_string(std::rand()));
  fs::create_directories(folder);
  constexpr int count = 600;
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) {
    paths.push_back((folder / (std::to_string(i) + ".htm")).string());
    write_file(paths.back(), "  <p>" + std::to_string(i) + "</p>\n");
  }
  std::vector<vorlamint_file_pair> pairs;
  pairs.reserve(paths.size());
  for (const std::string& path : paths) {
    pairs.push_back({path.c_str(), nullptr});
  }
  struct rlimit before;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit low = before;
  low.rlim_cur = 48;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<vorlamint_status> statuses(pairs.size(), VORLAMINT_NO_ROOM);
  const vorlamint_status status = vorlamint_compact_files(
      pairs.data(), pairs.size(), nullptr, statuses.data());
  // Every descriptor the call opened is closed again: a new one takes the
  // lowest free number, which stays below the limit.
  const int probe = open(paths[0].c_str(), O_RDONLY);
  EXPECT_GE(probe, 0);
  EXPECT_LT(probe, 16);
  close(probe);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_EQ(status, VORLAMINT_OK);
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), VORLAMINT_OK), count);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(read_file(paths[static_cast<std::size_t>(i)]),
              "<p>" + std::to_string(i) + "</p>");
  }
  EXPECT_EQ(names_in(folder).size(), std::size_t{count});
  fs::remove_all(folder);
}
#endif
#endif  // !defined(VORLAMINT_NO_FILE_CALLS)

}  // namespace
