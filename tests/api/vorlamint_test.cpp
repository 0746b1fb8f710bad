// The library's C interface in memory: every way of calling it against the
// whole-text reference, with every kernel, and its answers to misuse; and
// the C++ interface over it. A build without exceptions (WebAssembly) has
// no C++ interface, which throws. The file calls are file_calls_test.cpp's
// and file_jobs_test.cpp's. The page-keeping conversion is checked against
// its own whole-text reference.
#include "vorlamint/vorlamint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "reference/keep_page.hpp"
#include "support/conversions.hpp"
#include "support/stream_check.hpp"
#if defined(__cpp_exceptions)
#include "vorlamint/vorlamint.hpp"
#endif

namespace {

using vorlamint::check::compact_whole;
using vorlamint::check::first_options;
using vorlamint::check::page_sample;
using vorlamint::check::page_samples;
using vorlamint::check::same_bytes;

// Inputs that exercise what must wait and what ends the text.
const std::vector<std::string>& samples() {
  // Built once, on the first call, and handed out by reference, so the texts outlive each loop
  // over them. The last text has 5000 + 2 + 70000 + 4 + 300000 = 375006 bytes, so even the largest
  // piece the tests use, 65536 bytes, cuts it several times, with a line and then an open comment
  // running across the cuts.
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

// Takes the generator by reference, so each call goes on from where the last one stopped and gives
// another text.
std::string random_text(std::mt19937& rng) {
  // Markers and line ends stand beside their fragments, so that near misses arise where parts
  // meet: "-" before "-->" gives "--->", and "\r" before "\n" gives one CRLF.
  static const char* const parts[] = {"<!--", "-->", "\n",  "\r",  "\r\n",
                                      " ",    "\t",  "  ",  "<p>", "x",
                                      "-",    "!",   "\x1a"};
  std::string text;
  // From 0 to 199 parts of at most 4 bytes: the text may be empty and has at most 796 bytes.
  const int count = static_cast<int>(rng() % 200);
  for (int i = 0; i < count; ++i) {
    text += parts[rng() % (sizeof parts / sizeof parts[0])];
  }
  return text;
}

std::vector<vorlamint_kernel> kernels() {
  // The call with no list returns how many kernels there are, which sizes the vector for the
  // second call to fill. The order is kept, as other tests count on it: the first is the one a
  // stream takes by default, the last is the portable one.
  std::vector<vorlamint_kernel> list(vorlamint_supported_kernels(nullptr, 0));
  vorlamint_supported_kernels(list.data(), list.size());
  return list;
}

vorlamint_options with_kernel(vorlamint_kernel k) {
  vorlamint_options options;
  // The initial values come first, since the struct starts out uninitialised and the call fills in
  // the fields a test leaves alone; the kernel is then set over them.
  vorlamint_options_init(&options);
  options.kernel = k;
  return options;
}

vorlamint_options keeping_page(vorlamint_kernel k = VORLAMINT_KERNEL_AUTO) {
  vorlamint_options options = with_kernel(k);
  options.conversion = VORLAMINT_KEEP_PAGE;
  return options;
}

// Stores the integer `raw` in the enum `value`, as a C caller may: C++ has
// no value of the enum that is not one of its own.
template <typename Enum>
void set_raw(Enum& value, int raw) {
  // The copy writes as many bytes as an int has, so an enum of another size would be overrun or
  // left half set. That stops the build here.
  static_assert(sizeof value == sizeof raw);
  std::memcpy(&value, &raw, sizeof raw);
}

// Way 1, into a buffer of its own or in place.
std::string one_shot(const std::string& raw, const vorlamint_options* options,
                     bool in_place = false) {
  // The in-place call overwrites what it reads, so it works on a copy and the caller's text stays
  // whole for the next comparison.
  std::string buffer = raw;
  // The room equals the input's length, so the calls made this way also hold the library to a
  // result no longer than its input.
  std::string out(raw.size(), '\0');
  size_t size = 0;
  const vorlamint_status s =
      in_place ? vorlamint_compact(buffer.data(), buffer.size(), buffer.data(),
                                   buffer.size(), &size, options)
               : vorlamint_compact(out.data(), out.size(), raw.data(),
                                   raw.size(), &size, options);
  // A failure comes back as the status's name in place of the text, so one string comparison can
  // expect either a result or a certain failure.
  if (s != VORLAMINT_OK) {
    return vorlamint_status_name(s);
  }
  // Only the first `size` bytes are the result; what follows them is filler, or input left over
  // from the in-place call.
  return (in_place ? buffer : out).substr(0, size);
}

// Way 2: input in pieces of `piece` bytes, output through a buffer of
// `room` bytes.
std::string through_buffers(const std::string& raw,
                            const vorlamint_options* options, size_t piece,
                            size_t room) {
  vorlamint_stream* stream = nullptr;
  // A refused stream gives a text of its own, not the status name. The test of the failing
  // allocator accepts both as a failure.
  if (vorlamint_stream_create(options, &stream) != VORLAMINT_OK) {
    return "(no stream)";
  }
  std::string result;
  std::vector<char> out_bytes(room);
  size_t at = 0;
  size_t waiting = 0;
  vorlamint_status s = VORLAMINT_OK;
  // The body runs at least once, so that an empty text still makes one call, with no bytes and the
  // end directive.
  do {
    // With 10 bytes in pieces of 7, the first round gives 7 bytes and says more will come; the
    // second gives the last 3 and ends the text.
    const size_t n = std::min(piece, raw.size() - at);
    vorlamint_in_buffer in{raw.data() + at, n, 0};
    const vorlamint_directive d =
        at + n == raw.size() ? VORLAMINT_END : VORLAMINT_CONTINUE;
    // The same input goes back with its position moved on, each time with an empty output buffer,
    // until it is all taken and no output waits for room. Stopping when the input is used up would
    // lose output whenever `room` is small.
    do {
      vorlamint_out_buffer out{out_bytes.data(), room, 0};
      s = vorlamint_stream_compact(stream, &out, &in, d, &waiting);
      result.append(out_bytes.data(), out.pos);
      EXPECT_LE(out.pos, room);
    } while (s == VORLAMINT_OK && (in.pos < in.size || waiting > 0));
    // The whole piece may be skipped, because the inner loop ends without a failure only once the
    // library has taken all of it.
    at += n;
  } while (s == VORLAMINT_OK && at < raw.size());
  // Reached after a failure as well as a success, so the tests that count open spill spaces and
  // live blocks can expect none once this returns.
  vorlamint_stream_free(stream);
  return s == VORLAMINT_OK ? result : vorlamint_status_name(s);
}

// The context is the string that collects the output. Returning 0 lets the stream go on; a
// callback that returns something else makes the call fail with VORLAMINT_WRITE_FAILED.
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
  // An empty text feeds nothing and goes straight to the finish. A failed feed ends the loop, and
  // its status is kept rather than replaced by the finish's.
  for (size_t at = 0; at < raw.size() && s == VORLAMINT_OK; at += piece) {
    s = vorlamint_stream_feed(stream, raw.data() + at,
                              std::min(piece, raw.size() - at), append_to,
                              &result);
  }
  // Text may still be held back after the last feed, such as a last line whose end has not been
  // seen, so the result is complete only after the finish.
  if (s == VORLAMINT_OK) {
    s = vorlamint_stream_finish(stream, append_to, &result);
  }
  vorlamint_stream_free(stream);
  // Output gathered before a failure is dropped, and the caller sees the status name alone.
  return s == VORLAMINT_OK ? result : vorlamint_status_name(s);
}

TEST(Api, EveryWayGivesTheWholeTextResultWithEveryKernel) {
  for (const vorlamint_kernel k : kernels()) {
    const vorlamint_options options = with_kernel(k);
    for (const std::string& raw : samples()) {
      // The reference is worked out once for each text, and all the ways, piece sizes and rooms
      // are held to that one answer.
      const std::string want = compact_whole(raw);
      const std::string name = std::string(vorlamint_kernel_name(k)) + ", " +
                               std::to_string(raw.size()) + " bytes";
      EXPECT_EQ(one_shot(raw, &options), want) << name;
      EXPECT_EQ(one_shot(raw, &options, true), want) << name << ", in place";
      for (const size_t piece : {size_t{1}, size_t{7}, size_t{65536}}) {
        // One-byte pieces of the 375006-byte text would mean that many calls for each room and
        // kernel. The short texts cover the cuts between single bytes.
        if (piece == 1 && raw.size() > 10000) {
          continue;
        }
        EXPECT_EQ(through_callback(raw, &options, piece), want)
            << name << ", pieces of " << piece;
        // A room of 1 makes the output leave byte by byte over many calls, while 1 << 20 bytes is
        // more than the longest sample, so there the room never holds the output back.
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
  // A fixed seed gives the same texts, pieces and rooms on each run, so a failure can be repeated.
  std::mt19937 rng(20261214);
  for (int round = 0; round < 300; ++round) {
    const std::string raw = random_text(rng);
    const std::string want = compact_whole(raw);
    // Piece and room are drawn from 1 to 50, never 0, with which the calls could not move forward.
    // They are drawn before the kernel loop, so each kernel meets the same cuts.
    const size_t piece = 1 + rng() % 50;
    const size_t room = 1 + rng() % 50;
    for (const vorlamint_kernel k : kernels()) {
      const vorlamint_options options = with_kernel(k);
      // The assertion ends the test at the first text that differs and prints that text, instead
      // of going on through the remaining rounds.
      ASSERT_EQ(one_shot(raw, &options), want) << raw;
      ASSERT_EQ(one_shot(raw, &options, true), want) << raw;
      ASSERT_EQ(through_callback(raw, &options, piece), want) << raw;
      ASSERT_EQ(through_buffers(raw, &options, piece, room), want) << raw;
    }
  }
}

TEST(ApiKeepPage, EveryWayGivesTheReferenceWithEveryKernel) {
  for (const page_sample& sample : page_samples()) {
    // A page on which both conversions agree would pass even if the library ran the wrong one, so
    // each sample must first show a difference.
    ASSERT_NE(vorlamint::keep_page(sample.page), compact_whole(sample.page))
        << sample.name << ": shows no difference";
  }
  for (const vorlamint_kernel k : kernels()) {
    const vorlamint_options options = keeping_page(k);
    for (const page_sample& sample : page_samples()) {
      const std::string& raw = sample.page;
      const std::string want = vorlamint::keep_page(raw);
      const std::string name =
          std::string(vorlamint_kernel_name(k)) + ", " + sample.name;
      EXPECT_TRUE(same_bytes(one_shot(raw, &options), want)) << name;
      EXPECT_TRUE(same_bytes(one_shot(raw, &options, true), want))
          << name << ", in place";
      for (const size_t piece : {size_t{1}, size_t{7}, size_t{65536}}) {
        if (piece == 1 && raw.size() > 10000) {
          continue;
        }
        EXPECT_TRUE(same_bytes(through_callback(raw, &options, piece), want))
            << name << ", pieces of " << piece;
        // As in the test of the other conversion, the rooms run from one byte to more than a
        // megabyte, so waiting output is tried in this conversion too.
        for (const size_t room : {size_t{1}, size_t{4096}, size_t{1} << 20}) {
          EXPECT_TRUE(
              same_bytes(through_buffers(raw, &options, piece, room), want))
              << name << ", pieces of " << piece << ", room " << room;
        }
      }
    }
  }
}

// A stream keeps its conversion across a reset.
TEST(ApiKeepPage, AResetStreamKeepsItsConversion) {
  // The options are given once, at creation, and one stream then serves all the samples. The
  // keep-page results after the resets can therefore come only from what the stream itself
  // remembers.
  const vorlamint_options options = keeping_page();
  vorlamint_stream* stream = nullptr;
  ASSERT_EQ(vorlamint_stream_create(&options, &stream), VORLAMINT_OK);
  for (const page_sample& sample : page_samples()) {
    std::string got;
    // The reset also comes before the first text, so it must succeed on a stream that has not been
    // used yet.
    ASSERT_EQ(vorlamint_stream_reset(stream), VORLAMINT_OK);
    EXPECT_EQ(vorlamint_stream_feed(stream, sample.page.data(),
                                    sample.page.size(), append_to, &got),
              VORLAMINT_OK);
    EXPECT_EQ(vorlamint_stream_finish(stream, append_to, &got), VORLAMINT_OK);
    EXPECT_TRUE(same_bytes(got, vorlamint::keep_page(sample.page)))
        << sample.name;
  }
  vorlamint_stream_free(stream);
}

// A program built against the first version's header passes options of
// that size: the library reads no further, and the fields it knows take
// effect, the conversion being the blind one.
TEST(ApiConversion, OptionsOfTheFirstLayoutGiveTheBlindConversion) {
  // The samples are known to give different results under the two conversions, so a match with
  // `want` shows which one ran.
  const std::string raw = page_samples().front().page;
  const std::string want = compact_whole(raw);
  first_options old{sizeof(first_options), 0, nullptr, nullptr,
                    VORLAMINT_KERNEL_AUTO};
  // The object really is smaller than the struct the pointer names, so the library has to look at
  // the size field first and stay inside it.
  const auto* given = reinterpret_cast<const vorlamint_options*>(&old);
  EXPECT_EQ(one_shot(raw, given), want);
  EXPECT_EQ(one_shot(raw, given, true), want);
  EXPECT_EQ(through_callback(raw, given, 3), want);
  EXPECT_EQ(through_buffers(raw, given, 3, 2), want);
  // The refusal shows that the kernel field is still read at this size. The results above would
  // look the same if the library ignored the whole struct.
  old.kernel = static_cast<vorlamint_kernel>(7);
  EXPECT_EQ(one_shot(raw, given), "VORLAMINT_BAD_ARGUMENT");

  // The fields past the size given are not read, whatever they hold.
  vorlamint_options options = keeping_page();
  // The struct is now complete but says it has the first layout. It asks for the page-keeping
  // conversion and sets a reserved bit, which is refused at full size; getting the blind result
  // shows that neither field was looked at.
  options.size = sizeof(first_options);
  options.reserved = 1;
  EXPECT_EQ(one_shot(raw, &options), want);
  EXPECT_EQ(through_callback(raw, &options, 3), want);
  EXPECT_EQ(through_buffers(raw, &options, 3, 2), want);
}

TEST(ApiConversion, UnknownConversionsAndReservedBitsAreRefused) {
  struct refused_case {
    const char* name;
    int conversion;
    unsigned reserved;
    size_t size;
  };
  // Each row spoils one field and leaves the others acceptable, so a refusal can be laid to that
  // field. The sizes are a byte above and a byte below the first layout, which is itself accepted.
  const refused_case cases[] = {
      {"conversion 2", 2, 0, sizeof(vorlamint_options)},
      {"conversion 99", 99, 0, sizeof(vorlamint_options)},
      {"conversion -1", -1, 0, sizeof(vorlamint_options)},
      {"reserved 1", VORLAMINT_KEEP_PAGE, 1, sizeof(vorlamint_options)},
      {"reserved, high bit", VORLAMINT_COMPACT, 0x80000000u,
       sizeof(vorlamint_options)},
      {"a size between the layouts", VORLAMINT_COMPACT, 0,
       sizeof(first_options) + 1},
      {"a size short of the first layout", VORLAMINT_COMPACT, 0,
       sizeof(first_options) - 1},
  };
  for (const refused_case& c : cases) {
    vorlamint_options options;
    vorlamint_options_init(&options);
    // The conversion is stored as raw bytes, since 99 or -1 need not be values the enum can hold.
    set_raw(options.conversion, c.conversion);
    options.reserved = c.reserved;
    options.size = c.size;
    vorlamint_stream* stream = nullptr;
    EXPECT_EQ(vorlamint_stream_create(&options, &stream),
              VORLAMINT_BAD_ARGUMENT)
        << c.name;
    // The pointer starts null and must still be null after a refusal, so that a caller has nothing
    // to free.
    EXPECT_EQ(stream, nullptr) << c.name;
    char byte = 'x';
    size_t size = 99;
    // One byte converted in place is a proper call apart from the options, so the status can come
    // only from them.
    EXPECT_EQ(vorlamint_compact(&byte, 1, &byte, 1, &size, &options),
              VORLAMINT_BAD_ARGUMENT)
        << c.name;
  }
}

TEST(Api, OneShotNeedsRoomForTheResultOnly) {
  const std::string raw = "  <p>a</p>\n  <!-- c -->\n";  // result: 8 bytes
  // Of the 24 bytes only "<p>a</p>" is left, once the indent, the comment and the line end are
  // gone. Room for those 8 is enough although the input is three times as long, and 7 must fail.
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
  // The callbacks reach this object through their context pointer, so it must stay where it is and
  // outlive the streams that use it. Counts, room and fault can be read or changed between calls
  // without making the callbacks again.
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
  // Counts the spaces ever opened, and never goes down; a test uses it to show that spilling took
  // place.
  int opened = 0;
  // Goes up with each open and down with each close, so a value above 0 after a stream is freed
  // means a space was left open.
  int open_now = 0;
  size_t room = SIZE_MAX;  // bytes each space takes
  fault faults = none;

  static memory_spill& of(void* context) {
    return *static_cast<memory_spill*>(context);
  }
  static space& in(void* s) { return *static_cast<space*>(s); }

  // The lambdas capture nothing, which lets them become plain C function pointers; what they need
  // comes in as `c`, the context, and `s`, the space. Those that return a number give 0 for
  // success and 1 for failure.
  vorlamint_spill calls() {
    return {this,
            [](void* c, void** s) {
              // A failed open makes no space and counts nothing. If the library closed one all the
              // same, the count of open spaces would no longer come out at 0.
              if (of(c).faults == open_fails) {
                return 1;
              }
              ++of(c).opened;
              ++of(c).open_now;
              *s = new space;
              return 0;
            },
            [](void* c, void* s, const void* bytes, size_t size) {
              // A write that does not fit is refused whole and nothing of it is kept. With room
              // for 20 bytes and 18 held, a write of 5 fails and 18 remain.
              if (in(s).bytes.size() + size > of(c).room) {
                return 1;
              }
              // Half the bytes are dropped and the write still reports success, so the loss can be
              // noticed only when the text is read back.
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
              // The length that reading pretends to. For 100 bytes held, reading stops after 50
              // with `ends_early` and after 101 with `gives_more`, and in both cases each read
              // reports success.
              const size_t size = f == ends_early   ? sp.bytes.size() / 2
                                  : f == gives_more ? sp.bytes.size() + 1
                                                    : sp.bytes.size();
              *count = std::min(capacity, size - sp.at);
              for (size_t i = 0; i < *count; ++i) {
                const size_t at = sp.at + i;
                // Past the real end there is nothing to copy, so the extra byte is a made-up '+'.
                static_cast<char*>(buffer)[i] =
                    at < sp.bytes.size() ? sp.bytes[at] : '+';
              }
              // The place is remembered, so the next read goes on from here; once it reaches the
              // pretended length, the count is 0.
              sp.at += *count;
              return f == read_fails ? 1 : 0;
            },
            [](void*, void* s) {
              // Empties the space but leaves it open, so the count of open spaces does not change.
              in(s) = space{};
              return 0;
            },
            [](void* c, void* s) {
              // The space was made with `new` when it was opened, and closing it is what frees it;
              // it must not be used after this.
              --of(c).open_now;
              delete &in(s);
            }};
  }
};

TEST(Api, MemoryLimitWithAndWithoutSpillSpace) {
  // The 100 blanks may yet belong to a last line, which keeps them, and the comment has 4 + 100 +
  // 3 = 107 bytes. Either is far over the limit of 16 bytes set below.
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
  // The options hold only a pointer, so `calls`, and the `spill` it points to, must last as long
  // as the options are used.
  options.spill = &calls;
  EXPECT_EQ(one_shot(raw, &options), want);
  EXPECT_EQ(through_callback(raw, &options, 5), want);
  // The text has 211 bytes, so one piece of 300 brings all of it together with the end, and only
  // the output is slowed down, to one byte a call.
  EXPECT_EQ(through_buffers(raw, &options, 300, 1), want);
  // Without this the results above could be right with the spill space never used.
  EXPECT_GT(spill.opened, 0);
  EXPECT_EQ(spill.open_now, 0);  // every space given up with its stream

  // The callbacks look at this object on each call, so the new room counts without building them
  // again. 20 bytes is less than the 100 blanks that have to be held.
  spill.room = 20;  // spill space that fills up
  EXPECT_EQ(through_callback(raw, &options, 5), "VORLAMINT_SPILL_FAILED");
}

// A spill space that fails, or that gives back other bytes than it took,
// fails every way of calling, with a status of its own.
TEST(Api, ASpillSpaceThatFailsOrGivesBackOtherBytesIsSpillFailed) {
  // 614400 bytes, more than nine times the 64 KiB limit set below, so neither input can be held in
  // memory within the limit.
  const std::string big(600 * 1024, 'x');
  // Held to the end, and then read back: a line, and a comment that never
  // closes.
  const std::vector<std::string> inputs = {"  " + big, "<!--" + big};
  for (const memory_spill::fault fault :
       {memory_spill::open_fails, memory_spill::rewind_fails,
        memory_spill::read_fails, memory_spill::keeps_half,
        memory_spill::ends_early, memory_spill::gives_more}) {
    for (const std::string& raw : inputs) {
      // A new spill for each fault and input, so that the count of open spaces at the end belongs
      // to this case alone.
      memory_spill spill;
      spill.faults = fault;
      const vorlamint_spill calls = spill.calls();
      vorlamint_options options;
      vorlamint_options_init(&options);
      options.memory_limit = 64 * 1024;
      options.spill = &calls;
      // The fault is printed as its number in the enum, where 1 is `open_fails`. Five bytes are
      // enough to tell the two inputs apart.
      const std::string name = "fault " + std::to_string(fault) + ", input " +
                               raw.substr(0, 5) + "...";
      // Giving the text whole does not avoid the spill space here: the line or comment has no end,
      // so it is still held when the text is over.
      EXPECT_EQ(one_shot(raw, &options), "VORLAMINT_SPILL_FAILED") << name;
      EXPECT_EQ(through_callback(raw, &options, 65536),
                "VORLAMINT_SPILL_FAILED")
          << name;
      EXPECT_EQ(through_buffers(raw, &options, 65536, 4096),
                "VORLAMINT_SPILL_FAILED")
          << name;
      // A failure part of the way through must still close the spaces that were opened before it.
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
              // With `fail_at` 3, the first two allocations succeed and the third and all later
              // ones fail. The count goes up for refused calls too, so there is no recovery until
              // it is set back.
              if (++a->count >= a->fail_at) {
                return nullptr;
              }
              // Only blocks really asked of malloc are counted, and each free takes one off, so 0
              // means that as many blocks were given back as were handed out.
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
  // The failure moves one allocation later each round, so the steps that allocate get their turn
  // to fail. The loop ends after the first round in which a result comes out right.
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
        // An allocation may fail while the stream is made or later on. Wrong or shortened text
        // matches neither answer and fails here.
        EXPECT_TRUE(got == "VORLAMINT_NO_MEMORY" || got == "(no stream)")
            << "failing at allocation " << fail_at << ": " << got.substr(0, 40);
      }
      memory.count = 0;
    }
    // Checked in each round, also when creation failed halfway, which is where a block already
    // taken is easily forgotten.
    EXPECT_EQ(memory.live, 0) << "failing at allocation " << fail_at;
  }
  // Guards against a loop that ran through all 39 rounds seeing only failures, which would say
  // nothing about the result.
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
  // One byte short of the present layout, which falls between the two accepted sizes or otherwise
  // matches neither.
  options.size = sizeof options - 1;
  EXPECT_EQ(vorlamint_stream_create(&options, &stream), VORLAMINT_BAD_ARGUMENT);
  EXPECT_EQ(stream, nullptr);
  // The whole struct is replaced, so its size is right again and the kernel number is the only
  // thing left to refuse.
  options = with_kernel(static_cast<vorlamint_kernel>(7));
  EXPECT_EQ(vorlamint_stream_create(&options, &stream), VORLAMINT_BAD_ARGUMENT);
  const std::vector<vorlamint_kernel> supported = kernels();
  // A kernel the library knows but cannot run here has a status of its own, apart from the bad
  // argument given for a number that names no kernel.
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
    // Also called after a refusal. Creation must then have stored null, or the stream freed in the
    // round before would be freed a second time.
    vorlamint_stream_free(stream);
  }

  ASSERT_EQ(vorlamint_stream_create(nullptr, &stream), VORLAMINT_OK);
  EXPECT_EQ(vorlamint_stream_kernel(stream), supported.front());
  std::string got;
  // Neither of the two refused feeds may harm the stream: the one after them succeeds, and its "a"
  // is the whole result.
  EXPECT_EQ(vorlamint_stream_feed(stream, nullptr, 1, append_to, &got),
            VORLAMINT_BAD_ARGUMENT);
  EXPECT_EQ(vorlamint_stream_feed(stream, "a", 1, nullptr, &got),
            VORLAMINT_BAD_ARGUMENT);
  EXPECT_EQ(vorlamint_stream_feed(stream, "a\n", 2, append_to, &got),
            VORLAMINT_OK);
  // Another way of calling the same stream, and input after the end.
  char room[4];
  // The first feed has tied the stream to the callback way, so a call with buffers is out of order
  // until a reset. The refusal leaves the text in progress alone, as the finish below shows.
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
  // The positions are set back by hand, so that the buffers are offered again from their start
  // whatever the refused call did to them.
  in.pos = 0;
  out.pos = 0;
  EXPECT_EQ(
      vorlamint_stream_compact(stream, &out, &in, VORLAMINT_END, &waiting),
      VORLAMINT_OK);
  EXPECT_EQ(std::string(room, out.pos), "b");
  EXPECT_EQ(waiting, 0u);
  in = {"c", 1, 0};
  // The text was ended and all its output taken, so more input is out of order in this way too.
  EXPECT_EQ(
      vorlamint_stream_compact(stream, &out, &in, VORLAMINT_END, &waiting),
      VORLAMINT_BAD_SEQUENCE);
  // A position of 2 in an input of 1 byte. The stream is also past its end, so this shows that the
  // buffers are checked before the order of calls.
  in.pos = 2;
  EXPECT_EQ(
      vorlamint_stream_compact(stream, &out, &in, VORLAMINT_END, &waiting),
      VORLAMINT_BAD_ARGUMENT);
  vorlamint_stream_free(stream);
  // Freeing null is allowed, which lets callers free without asking whether the creation
  // succeeded.
  vorlamint_stream_free(nullptr);
}

// The library's calls that take an enum by value, given the integer `raw`:
// it is passed on here unchecked, as a C caller passes it, and the library
// must not load it as the enum either.
__attribute__((no_sanitize("enum"))) const char* kernel_name_of(int raw) {
  // The attribute turns off the sanitizer's check of enum values in this function, which would
  // otherwise report the load of `k` here, before the library has been tried at all.
  vorlamint_kernel k;
  set_raw(k, raw);
  return vorlamint_kernel_name(k);
}
__attribute__((no_sanitize("enum"))) const char* status_name_of(int raw) {
  vorlamint_status s;
  set_raw(s, raw);
  return vorlamint_status_name(s);
}
// The directive is the only value passed on in this raw form; stream and buffers go through
// untouched, so a test can make them proper and blame the directive alone.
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
  // A negative number is tried as well as a large one, since a check against the upper end alone
  // would let it through if it compared signed values.
  set_raw(options.kernel, -1);
  EXPECT_EQ(vorlamint_stream_create(&options, &stream), VORLAMINT_BAD_ARGUMENT);
  EXPECT_STREQ(kernel_name_of(99), "unknown");
  EXPECT_STREQ(status_name_of(99), "VORLAMINT_UNKNOWN");

  ASSERT_EQ(vorlamint_stream_create(nullptr, &stream), VORLAMINT_OK);
  char room[4];
  // The same stream takes all three, so a refused directive must leave it able to answer the next
  // call in the same way. The buffers are made anew and are valid.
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
  // The input starts 11 bytes after the destination, well inside it. An end found by adding would
  // wrap round: start + SIZE_MAX is start - 1, which looks as if the destination stopped before
  // the input.
  EXPECT_EQ(vorlamint_compact(both.data(), SIZE_MAX, both.data() + raw.size(),
                              raw.size(), &size, nullptr),
            VORLAMINT_BAD_ARGUMENT);
  both = raw + raw;
  // The destination starts at the byte where the input ends, so they do not touch, however long it
  // is said to be. Only the result's 8 bytes are written, and the second copy has 11 bytes to take
  // them.
  EXPECT_EQ(vorlamint_compact(both.data() + raw.size(), SIZE_MAX, both.data(),
                              raw.size(), &size, nullptr),
            VORLAMINT_OK);
  EXPECT_EQ(both.substr(raw.size(), size), compact_whole(raw));
}

TEST(Api, BuffersThatOverlapAreRefusedByWay2) {
  const std::string raw = "  <p>a</p>\n  <!-- c -->\n";  // 24 bytes
  // Offsets into one buffer. Input at 0 covers bytes 0 to 23, so an output at 23 shares one byte
  // and one at 24 shares none; the rows try both sides of that border, before the input and after
  // it.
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
    // 64 bytes hold the furthest range in the table, and putting in the text replaces as many
    // bytes as it brings, so the length and the pointers into it stay right.
    std::string buffer(64, '.');
    buffer.replace(c.in_at, raw.size(), raw);
    vorlamint_stream* stream = nullptr;
    ASSERT_EQ(vorlamint_stream_create(nullptr, &stream), VORLAMINT_OK);
    vorlamint_in_buffer in{buffer.data() + c.in_at, raw.size(), 0};
    vorlamint_out_buffer out{buffer.data() + c.out_at, c.out_size, 0};
    size_t waiting = 0;
    // Even the same start is refused here, where the one-shot call accepts it as converting in
    // place.
    EXPECT_EQ(
        vorlamint_stream_compact(stream, &out, &in, VORLAMINT_END, &waiting),
        c.want)
        << c.name;
    if (c.want == VORLAMINT_OK) {
      EXPECT_EQ(buffer.substr(c.out_at, out.pos), compact_whole(raw)) << c.name;
      EXPECT_EQ(waiting, 0u) << c.name;
    } else {
      // A refused call reports nothing taken and nothing written, so the caller can try again with
      // other buffers.
      EXPECT_EQ(in.pos, 0u) << c.name;
      EXPECT_EQ(out.pos, 0u) << c.name;
    }
    vorlamint_stream_free(stream);
  }
}

TEST(Api, AWriteCallbackThatFailsStopsTheStream) {
  vorlamint_stream* stream = nullptr;
  ASSERT_EQ(vorlamint_stream_create(nullptr, &stream), VORLAMINT_OK);
  // Any call of this callback fails, so the status shows exactly when the stream first hands
  // output on.
  const auto refuse = [](void*, const void*, size_t) { return 1; };
  EXPECT_EQ(vorlamint_stream_feed(stream, "abc", 3, refuse, nullptr),
            VORLAMINT_OK);  // nothing handed on yet
  // The line "abc" had no end, so it was held back during the feed; the finish has to write it and
  // meets the refusal.
  EXPECT_EQ(vorlamint_stream_finish(stream, refuse, nullptr),
            VORLAMINT_WRITE_FAILED);
  vorlamint_stream_free(stream);
}

TEST(Api, NamesAndVersion) {
  EXPECT_STREQ(vorlamint_status_name(VORLAMINT_OK), "VORLAMINT_OK");
  EXPECT_STREQ(vorlamint_status_name(VORLAMINT_NO_ROOM), "VORLAMINT_NO_ROOM");
  // 15 stands for a number with no status of its own; the name call still returns a string and not
  // null.
  EXPECT_STREQ(vorlamint_status_name(static_cast<vorlamint_status>(15)),
               "VORLAMINT_UNKNOWN");
  EXPECT_STREQ(vorlamint_version(), VORLAMINT_VERSION_STRING);
  EXPECT_STREQ(vorlamint_kernel_name(VORLAMINT_KERNEL_AVX512), "avx512");
  EXPECT_STREQ(vorlamint_kernel_name(VORLAMINT_KERNEL_AUTO), "auto");
  EXPECT_STREQ(vorlamint_kernel_name(VORLAMINT_KERNEL_PORTABLE), "portable");
  EXPECT_STREQ(vorlamint_kernel_name(VORLAMINT_KERNEL_SIMD128), "simd128");
  const std::vector<vorlamint_kernel> supported = kernels();
  // An assertion rather than an expectation, because taking the last element of an empty vector is
  // undefined.
  ASSERT_FALSE(supported.empty());
  EXPECT_EQ(supported.back(), VORLAMINT_KERNEL_PORTABLE);
}

TEST(Api, KernelFromName) {
  // Names must match exactly: other case, a shortened name and a trailing blank are all refused,
  // and so is "unknown", though that is what the library calls a number it does not know.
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
    // Set again before each call, so that a refused name can be seen to leave the caller's value
    // as it was.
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
  // Starts at the automatic choice and stops at the first number without a name, so a gap in the
  // numbering would end it early and show up in the count.
  for (int n = VORLAMINT_KERNEL_AUTO;
       std::string_view(kernel_name_of(n)) != "unknown"; ++n, ++count) {
    vorlamint_kernel k = VORLAMINT_KERNEL_AUTO;
    ASSERT_EQ(vorlamint_kernel_from_name(kernel_name_of(n), &k), VORLAMINT_OK)
        << kernel_name_of(n);
    EXPECT_EQ(static_cast<int>(k), n) << kernel_name_of(n);
  }
  // The count fits numbers that run from 0 to SIMD128 without a gap. A kernel numbered after
  // SIMD128 would make this fail until the expectation moves with it.
  EXPECT_EQ(count, VORLAMINT_KERNEL_SIMD128 + 1);
}

#if defined(__cpp_exceptions)
TEST(ApiCpp, CompactsWholeAndInPiecesAndThrowsTheStatus) {
  // The last line has no end and so keeps its two blanks, which makes the finish deliver text that
  // the feeds could not.
  const std::string raw = "  <p>a</p>\n  <!-- c -->\n  <b>";
  const std::string want = compact_whole(raw);
  EXPECT_EQ(vorlamint::compact(raw), want);
  EXPECT_EQ(vorlamint::compact(""), "");

  vorlamint::stream s;
  std::string out;
  for (const char c : raw) {
    // The view covers the loop's own copy of one byte, gone after this round, so the stream has to
    // copy whatever it holds back.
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
  // The stream changes hands after it has ended its text, and the new owner must reset it before
  // feeding again. `s` is not used after the move.
  vorlamint::stream moved = std::move(s);
  moved.reset();
  out.clear();
  moved.feed(raw, out);
  moved.finish(out);
  EXPECT_EQ(out, want);
  // The default kernel is again the first one supported, here reported by name instead of by
  // number.
  EXPECT_STREQ(moved.kernel(), vorlamint_kernel_name(kernels().front()));

  vorlamint_options options = with_kernel(static_cast<vorlamint_kernel>(7));
  EXPECT_THROW(vorlamint::stream{&options}, vorlamint::error);

  // A spill space that fails is not memory running out.
  memory_spill spill;
  spill.faults = memory_spill::rewind_fails;
  const vorlamint_spill calls = spill.calls();
  vorlamint_options_init(&options);
  // 4 bytes against a last line of 102, so the line goes to the spill space, where going back to
  // its start to read it fails.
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

TEST(ApiCpp, ChoosesTheConversion) {
  using vorlamint::conversion;
  for (const page_sample& sample : page_samples()) {
    const std::string& raw = sample.page;
    const std::string want = vorlamint::keep_page(raw);
    EXPECT_TRUE(
        same_bytes(vorlamint::compact(raw, conversion::keep_page), want))
        << sample.name;
    EXPECT_TRUE(same_bytes(vorlamint::compact(raw, conversion::compact),
                           compact_whole(raw)))
        << sample.name;
    // Options made for a conversion must act just like naming the conversion in the call, so both
    // are held to the same text.
    const vorlamint_options options =
        vorlamint::options_for(conversion::keep_page);
    EXPECT_TRUE(same_bytes(vorlamint::compact(raw, &options), want))
        << sample.name;

    vorlamint::stream s(conversion::keep_page);
    std::string out;
    // The view's substr stops at the end of the text, so the last piece may be shorter than 1000
    // bytes; an empty page would feed nothing.
    for (size_t at = 0; at < raw.size(); at += 1000) {
      s.feed(std::string_view(raw).substr(at, 1000), out);
    }
    s.finish(out);
    EXPECT_TRUE(same_bytes(out, want)) << sample.name;
  }
  // Asking for the default conversion by name must change nothing else. The fields are compared
  // one by one, because a C struct has no comparison of its own and its padding bytes may differ.
  const vorlamint_options options = vorlamint::options_for(conversion::compact);
  vorlamint_options defaults;
  vorlamint_options_init(&defaults);
  EXPECT_EQ(options.size, defaults.size);
  EXPECT_EQ(options.memory_limit, defaults.memory_limit);
  EXPECT_EQ(options.spill, defaults.spill);
  EXPECT_EQ(options.allocator, defaults.allocator);
  EXPECT_EQ(options.kernel, defaults.kernel);
  EXPECT_EQ(options.conversion, VORLAMINT_COMPACT);
  EXPECT_EQ(options.reserved, 0u);
}
#endif

}  // namespace
