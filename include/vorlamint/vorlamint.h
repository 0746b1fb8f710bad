/*
 * Vorlamint: compacts HTML into a single line. It strips the indentation
 * (tabs and spaces) at the start of every line that ends in a line break,
 * deletes every comment from "<!--" to the next "-->", and deletes every
 * line break; everything else passes through byte for byte. The input is
 * read as text: every carriage return is dropped and the first Ctrl-Z
 * (0x1A) ends it. A comment that never closes is kept, with everything
 * after it. The result is never longer than the input.
 *
 * That is the default conversion, VORLAMINT_COMPACT. The other,
 * VORLAMINT_KEEP_PAGE, compacts a page without changing what a browser
 * shows (see vorlamint_conversion); vorlamint_options.conversion chooses,
 * for every call that takes options, the file calls too.
 *
 * This is the library's C interface, its stable ABI. Every call is
 * reentrant: the library holds no global state that changes, starts no
 * thread, installs no signal handler and calls no function of the caller's
 * but the callbacks it is given. A stream is used by one thread at a time.
 *
 * Three ways to call it, all giving the bytes the command line gives:
 *   1. vorlamint_compact: the whole input in a buffer, the result into
 *      another (or the same) buffer;
 *   2. vorlamint_stream_compact: input and output buffers of any size,
 *      called again and again, for a caller with a fixed output buffer;
 *   3. vorlamint_stream_feed and vorlamint_stream_finish: the input in
 *      pieces, the result handed to a write callback as it comes.
 *
 * Memory stays bounded however long the input: what must wait (a line
 * that starts with blanks, until its line break shows whether the blanks
 * go; an open comment, until it closes or the input ends) is held in memory
 * up to a limit and beyond it in spill space the caller may provide.
 */
#ifndef VORLAMINT_H
#define VORLAMINT_H

#include <stddef.h>

#define VORLAMINT_VERSION_MAJOR 0
#define VORLAMINT_VERSION_MINOR 1
#define VORLAMINT_VERSION_PATCH 0
#define VORLAMINT_VERSION_STRING "0.1.0"
/* MAJOR * 10000 + MINOR * 100 + PATCH, for comparisons in #if. */
#define VORLAMINT_VERSION_NUMBER                                     \
  (VORLAMINT_VERSION_MAJOR * 10000 + VORLAMINT_VERSION_MINOR * 100 + \
   VORLAMINT_VERSION_PATCH)

/* VORLAMINT_API marks the library's exported functions. A program that
 * links the static library on Windows defines VORLAMINT_STATIC (the CMake
 * package and pkg-config do so). */
#if defined(_WIN32) && !defined(VORLAMINT_STATIC)
#if defined(VORLAMINT_BUILDING)
#define VORLAMINT_API __declspec(dllexport)
#else
#define VORLAMINT_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VORLAMINT_API __attribute__((visibility("default")))
#else
#define VORLAMINT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif
/* NOLINTBEGIN(modernize-use-using): C has no alias declarations. */

/* What a call came to. The values are fixed: they never change meaning. */
typedef enum vorlamint_status {
  VORLAMINT_OK = 0,
  /* Memory could not be had: for the stream's own buffers, or for bytes
   * that must wait beyond the memory limit where there is no spill space.
   * (A spill space that fails is VORLAMINT_SPILL_FAILED.) */
  VORLAMINT_NO_MEMORY = 1,
  /* The write callback reported a failure. */
  VORLAMINT_WRITE_FAILED = 2,
  /* A null pointer where one is needed, an options struct of an unknown
   * size or with a reserved field that is not 0, positions past the end of
   * their buffer, buffers that overlap without being the same, or an
   * unknown kernel, conversion or directive. */
  VORLAMINT_BAD_ARGUMENT = 3,
  /* The destination is smaller than the result. */
  VORLAMINT_NO_ROOM = 4,
  /* A call that does not fit the stream's state: input after the end, or
   * another way of calling than the stream began with. Reset it first. */
  VORLAMINT_BAD_SEQUENCE = 5,
  /* The kernel asked for is not built in or not offered by this
   * processor. */
  VORLAMINT_KERNEL_UNAVAILABLE = 6,
  /* The file call's, as the command line's messages say them: */
  /* the input cannot be opened (missing, a folder, no permission); */
  VORLAMINT_CANNOT_OPEN_INPUT = 7,
  /* the output cannot be opened (a missing folder, a folder, no
   * permission, no room for a temporary file beside it); nothing was
   * created or changed; */
  VORLAMINT_CANNOT_OPEN_OUTPUT = 8,
  /* reading the input, or a temporary file in which held bytes waited,
   * failed; the output is as it was; */
  VORLAMINT_CANNOT_READ_INPUT = 9,
  /* writing or closing the output failed; the output is as it was,
   * unless the result was being copied into it and is kept elsewhere. */
  VORLAMINT_CANNOT_WRITE_OUTPUT = 10,
  /* The spill space failed: a call of it reported a failure, or it gave
   * back fewer or more bytes than it was given. */
  VORLAMINT_SPILL_FAILED = 11,
  /* The input is also the output, and another program changed it while it
   * was read: it is left as that program made it, nothing written. */
  VORLAMINT_CHANGED_WHILE_READ = 12,
  /* The input is no longer the file the caller expected
   * (vorlamint_file_job's expected): it is left alone. */
  VORLAMINT_ALREADY_CHANGED = 13,
  /* Writing into the output failed midway and the complete result was kept
   * in a file, but its path does not fit the caller's buffer. The next file
   * call on that output finishes the copy. */
  VORLAMINT_KEPT_PATH_TOO_LONG = 14
} vorlamint_status;

/* The status's name, such as "VORLAMINT_NO_MEMORY"; "VORLAMINT_UNKNOWN"
 * for a value that is none of them. Never null. */
VORLAMINT_API const char* vorlamint_status_name(vorlamint_status status);

/* What the status means, in a few lowercase words without a final period,
 * such as "not enough memory": the words every binding shows (the file
 * call's statuses in the command line's words). "unknown status" for a
 * value that is none of them. Never null. */
VORLAMINT_API const char* vorlamint_status_message(vorlamint_status status);

/* The library's version, as VORLAMINT_VERSION_STRING gives it for the
 * headers: the two differ where a program runs with a newer library. */
VORLAMINT_API const char* vorlamint_version(void);

/* The conversion's inner loops come in one kernel per instruction set,
 * chosen once, at run time, from what the processor offers. */
typedef enum vorlamint_kernel {
  VORLAMINT_KERNEL_AUTO = 0, /* the fastest this processor offers */
  VORLAMINT_KERNEL_PORTABLE = 1,
  VORLAMINT_KERNEL_AVX2 = 2,
  VORLAMINT_KERNEL_AVX512 = 3,
  VORLAMINT_KERNEL_NEON = 4,
  VORLAMINT_KERNEL_SIMD128 = 5 /* WebAssembly */
} vorlamint_kernel;

/* The kernel's name, such as "avx2" ("auto" for VORLAMINT_KERNEL_AUTO,
 * "unknown" for none); never null. The kernels' numbers run on from
 * VORLAMINT_KERNEL_AUTO without a gap, built in or not, so the first number
 * named "unknown" ends the list of every name. */
VORLAMINT_API const char* vorlamint_kernel_name(vorlamint_kernel kernel);

/* Stores the kernel of that name (as vorlamint_kernel_name spells it,
 * "auto" included) in *kernel and returns VORLAMINT_OK; for any other name,
 * or a null argument, returns VORLAMINT_BAD_ARGUMENT and leaves *kernel as
 * it was. A known kernel may still be VORLAMINT_KERNEL_UNAVAILABLE here. */
VORLAMINT_API vorlamint_status
vorlamint_kernel_from_name(const char* name, vorlamint_kernel* kernel);

/* Stores the kernels this build has and this processor runs, fastest
 * first, into kernels[0 .. capacity) and returns how many there are (which
 * may be more than capacity; kernels may be null when capacity is 0). The
 * first is the one VORLAMINT_KERNEL_AUTO stands for. */
VORLAMINT_API size_t vorlamint_supported_kernels(vorlamint_kernel* kernels,
                                                 size_t capacity);

/* Where held bytes go beyond the memory limit: a file, typically, of the
 * caller's. A stream opens up to four spaces at once, each used by one
 * holder only. Every function returns 0 on success; nonzero stops the
 * conversion with VORLAMINT_SPILL_FAILED, as does a space that gives back
 * fewer or more bytes than were written to it. */
typedef struct vorlamint_spill {
  void* context;
  /* Creates a new, empty space and stores a handle for it in *space. */
  int (*open)(void* context, void** space);
  /* Appends all size bytes to the space; nonzero where it cannot. */
  int (*write)(void* context, void* space, const void* bytes, size_t size);
  /* Moves back to the first byte, for reading. */
  int (*rewind)(void* context, void* space);
  /* Reads on into buffer: stores the count of bytes read (0 at the end) in
   * *count. */
  int (*read)(void* context, void* space, void* buffer, size_t capacity,
              size_t* count);
  /* Empties the space for new bytes, keeping it open. */
  int (*truncate)(void* context, void* space);
  /* Gives the space up. */
  void (*close)(void* context, void* space);
} vorlamint_spill;

/* How the stream gets memory for its buffers: the C library's malloc and
 * free unless the caller gives both of these. allocate returns null where
 * it has none. */
typedef struct vorlamint_allocator {
  void* context;
  void* (*allocate)(void* context, size_t size);
  void (*release)(void* context, void* block);
} vorlamint_allocator;

/* The two conversions. VORLAMINT_COMPACT is the command's: blind to HTML,
 * it strips the blanks that start each line and deletes every comment and
 * line break. VORLAMINT_KEEP_PAGE keeps what a browser shows: it removes
 * comments (conditional ones stay), makes each run of whitespace one space,
 * or nothing where a browser would not show it, and leaves attribute
 * values, pre, textarea, script and style as they are. It reads bytes as
 * they stand (a carriage return is whitespace, Ctrl-Z an ordinary byte) and
 * passes a page that begins with a UTF-16 byte order mark unchanged. */
typedef enum vorlamint_conversion {
  VORLAMINT_COMPACT = 0,
  VORLAMINT_KEEP_PAGE = 1
} vorlamint_conversion;

/* Options for a stream or a one-shot call. Start from
 * vorlamint_options_init, which sets size and every default, then change
 * what is wanted: fields added in later versions go at the end, and the
 * size tells the library which fields the caller knows. */
typedef struct vorlamint_options {
  size_t size; /* sizeof(vorlamint_options) */
  /* How many held bytes each holder keeps in memory. Beyond it they go to
   * the spill space; without one, the call fails with VORLAMINT_NO_MEMORY.
   * 0: 4 MiB with spill space, no limit without. */
  size_t memory_limit;
  /* Where held bytes go beyond memory_limit; null for none. The struct it
   * points to must outlive the stream. */
  const vorlamint_spill* spill;
  /* Where the stream's memory comes from; null for malloc and free. The
   * struct it points to must outlive the stream. */
  const vorlamint_allocator* allocator;
  /* The kernel to use; VORLAMINT_KERNEL_AUTO for the fastest. Forcing one
   * is for tests and for tracking down a fault: every kernel gives the
   * same bytes. */
  vorlamint_kernel kernel;
  /* Added in 0.2 (a caller that knows only the fields above passes their
   * size and gets VORLAMINT_COMPACT): which conversion to make. */
  vorlamint_conversion conversion;
  /* Must be 0; kept for a later field. */
  unsigned reserved;
} vorlamint_options;

/* Sets options->size and every default. */
VORLAMINT_API void vorlamint_options_init(vorlamint_options* options);

/* One shot: compacts src[0 .. src_size) into dst[0 .. dst_capacity) and
 * stores the result's length in *dst_size. The result is never longer than
 * the input, so dst_capacity = src_size always suffices; a smaller
 * destination that the result does not fit gives VORLAMINT_NO_ROOM, with
 * dst's content unspecified. dst may be src itself (compacting in place);
 * other overlaps give VORLAMINT_BAD_ARGUMENT. options may be null for the
 * defaults. */
VORLAMINT_API vorlamint_status vorlamint_compact(
    void* dst, size_t dst_capacity, const void* src, size_t src_size,
    size_t* dst_size, const vorlamint_options* options);

/* A conversion that goes on over many calls. */
typedef struct vorlamint_stream vorlamint_stream;

/* Creates a stream with options (null for the defaults) and stores it in
 * *stream. On failure *stream is set to null. */
VORLAMINT_API vorlamint_status vorlamint_stream_create(
    const vorlamint_options* options, vorlamint_stream** stream);

/* Frees the stream and everything it holds, whatever its state. Null is
 * allowed. */
VORLAMINT_API void vorlamint_stream_free(vorlamint_stream* stream);

/* Makes the stream new again for another text, keeping its options and,
 * where it can, its memory. */
VORLAMINT_API vorlamint_status vorlamint_stream_reset(vorlamint_stream* stream);

/* Way 2: buffers in and out. */
typedef struct vorlamint_in_buffer {
  const void* src; /* the input */
  size_t size;     /* its size */
  size_t pos;      /* how much of it was taken; updated by the call */
} vorlamint_in_buffer;

typedef struct vorlamint_out_buffer {
  void* dst;   /* where the result goes */
  size_t size; /* its size */
  size_t pos;  /* how much of it holds result; updated by the call */
} vorlamint_out_buffer;

typedef enum vorlamint_directive {
  VORLAMINT_CONTINUE = 0, /* more input will follow */
  VORLAMINT_END = 1       /* in holds the last of the input */
} vorlamint_directive;

/* Takes input from in->src + in->pos and writes result to out->dst +
 * out->pos, moving both positions on, and stores in *waiting how many
 * bytes of result are ready but did not fit in out. Input is taken only
 * while the result ready for it fits, so memory stays bounded: call again
 * with room in out, and with the rest of the input, until in->pos ==
 * in->size and *waiting is 0. With VORLAMINT_END the input ends once all
 * of in is taken: keep calling with VORLAMINT_END until *waiting is 0,
 * which then means the whole result has been handed out. in's and out's
 * buffers must not overlap: that gives VORLAMINT_BAD_ARGUMENT. */
VORLAMINT_API vorlamint_status vorlamint_stream_compact(
    vorlamint_stream* stream, vorlamint_out_buffer* out,
    vorlamint_in_buffer* in, vorlamint_directive directive, size_t* waiting);

/* Way 3: a write callback. It takes every byte of the result in order, in
 * pieces, and returns 0, or nonzero to stop the conversion with
 * VORLAMINT_WRITE_FAILED. */
typedef int (*vorlamint_write_function)(void* context, const void* bytes,
                                        size_t size);

/* Converts size bytes at bytes, handing what is ready to write. */
VORLAMINT_API vorlamint_status
vorlamint_stream_feed(vorlamint_stream* stream, const void* bytes, size_t size,
                      vorlamint_write_function write, void* context);

/* Ends the input: hands the rest of the result to write. */
VORLAMINT_API vorlamint_status vorlamint_stream_finish(
    vorlamint_stream* stream, vorlamint_write_function write, void* context);

/* Compacts the file `input` into the file `output` (null: `input` in
 * place), with the command line's guarantees. A regular output is replaced
 * in one atomic step by a flushed temporary file beside it, which gets the
 * old file's permissions, owner, group, extended attributes and access
 * lists; where the system refuses that, or the output has other hard links,
 * the result is written into the output itself, but only once the whole
 * result, the memory to copy it, the room for it and a journal of it are
 * in hand. Links are followed; a device or FIFO takes the result as it
 * comes. Paths are bytes on Linux and UTF-8 on Windows.
 *
 * The journal is the complete result, with the output's identity and path
 * and a checksum, written and flushed before the output's first byte is
 * overwritten: ".NAME.vorlamint-journal" beside the output, or, where that
 * folder takes no new file, "vorlamint-journal.DEVICE.INODE" (hexadecimal)
 * in the temporary folder ($TMPDIR where set, else the system's; on
 * Windows the user's). Where none can be written, the output is untouched
 * (VORLAMINT_CANNOT_WRITE_OUTPUT). It is removed once the copy is flushed.
 * Should the copy fail, or the process die during it, the journal stays,
 * and the next call (or command) on that output, before it reads its
 * input, copies it in and removes it; where both that call and the one that
 * left the journal compact the file in place, the finished copy is the
 * result and the call ends there. A journal cut short is removed, never
 * applied.
 *
 * A renamed output is complete and flushed; its folder is flushed after
 * the rename, and a failure of that flush is not reported (the output is
 * complete either way). A process killed in the instant between naming the
 * finished temporary file and the rename leaves ".NAME.XXXXXX" (six random
 * characters) beside the untouched output, holding the complete result.
 *
 * Of the options, the conversion and the kernel apply: held bytes beyond
 * 4 MiB go to unnamed temporary files in the temporary folder, whatever
 * memory_limit, spill and allocator say. The library installs no
 * signal handler and leaves the process's descriptors alone: where the
 * output's file system has no unnamed files, a signal that ends the process
 * may leave the named temporary file behind, and a pipe whose reader has
 * gone raises SIGPIPE unless the caller ignores it.
 *
 * Failures are VORLAMINT_CANNOT_OPEN_INPUT, VORLAMINT_CANNOT_OPEN_OUTPUT,
 * VORLAMINT_NO_MEMORY, VORLAMINT_CANNOT_READ_INPUT,
 * VORLAMINT_CANNOT_WRITE_OUTPUT, VORLAMINT_KEPT_PATH_TOO_LONG and
 * VORLAMINT_CHANGED_WHILE_READ: the output is the input's own file and
 * another program changed it (its size, times or identity) after it was
 * opened; it is left as that program made it. Where the output itself had
 * been written into when writing failed (or the copy was done, but its
 * flush or close failed, so that it is not known to be on the disk), the
 * journal keeps the complete result: its path goes to
 * kept[0 .. kept_capacity), terminated, with VORLAMINT_CANNOT_WRITE_OUTPUT;
 * where it does not fit (kept null holds none), the status is
 * VORLAMINT_KEPT_PATH_TOO_LONG. kept[0] is 0 where no path was stored. A
 * journal left by an earlier call that cannot be read or copied in gives
 * VORLAMINT_CANNOT_OPEN_OUTPUT, with its path in kept.
 *
 * The WebAssembly build has no file calls: neither this one nor
 * vorlamint_compact_files, vorlamint_compact_file_jobs and
 * vorlamint_identify_file are in it. */
VORLAMINT_API vorlamint_status vorlamint_compact_file(
    const char* input, const char* output, const vorlamint_options* options,
    char* kept, size_t kept_capacity);

/* What tells a file, as the caller saw it, from what it may become: the
 * same file (device and inode; volume and file index on Windows) with the
 * same size and the same last change of its content or attributes. */
typedef struct vorlamint_file_identity {
  unsigned long long device;
  unsigned long long inode;
  unsigned long long size;
  long long change_seconds; /* ctime on POSIX, ChangeTime on Windows */
  long change_nanoseconds;
} vorlamint_file_identity;

/* Stores the identity of the file at path (links followed) in *identity.
 * VORLAMINT_CANNOT_OPEN_INPUT where it cannot be had, with the system's
 * error number in *error_number (which may be null). */
VORLAMINT_API vorlamint_status vorlamint_identify_file(
    const char* path, vorlamint_file_identity* identity, int* error_number);

/* One file for vorlamint_compact_file_jobs: what to do, and what came of it.
 */
typedef struct vorlamint_file_job {
  const char* input;
  const char* output; /* null: input in place */
  /* Null, or the input as the caller saw it when planning: where the input
   * no longer matches it (an earlier attempt already replaced it), the file
   * is left alone with VORLAMINT_ALREADY_CHANGED. A task that may run more
   * than once (a retried task on a cluster) takes effect once this way. */
  const vorlamint_file_identity* expected;
  /* Where the path of a kept result goes (see vorlamint_compact_file); may
   * be null. */
  char* kept;
  size_t kept_capacity;
  /* Set by the call: */
  vorlamint_status status;
  /* The system's error number (errno; on Windows its nearest errno value)
   * behind a failed open, read or write; 0 where there is none. */
  int error_number;
  /* Nonzero where a copy into the output that an earlier run left
   * unfinished was found and finished first. */
  int finished_earlier_copy;
} vorlamint_file_job;

/* Compacts each job's input as vorlamint_compact_files would, with its
 * guarantees and speed, and sets each job's status, error_number, kept and
 * finished_earlier_copy. Returns VORLAMINT_OK when every job succeeded,
 * else the status of the first job that failed; VORLAMINT_BAD_ARGUMENT,
 * touching nothing, where jobs is null and count is not 0. */
VORLAMINT_API vorlamint_status vorlamint_compact_file_jobs(
    vorlamint_file_job* jobs, size_t count, const vorlamint_options* options);

/* One file of a list for vorlamint_compact_files: output null for input in
 * place. */
typedef struct vorlamint_file_pair {
  const char* input;
  const char* output;
} vorlamint_file_pair;

/* Compacts each of count files as vorlamint_compact_file would, with its
 * guarantees for each output, and many times faster for small files: the
 * results are written to temporary files a batch at a time, flushed
 * together, then renamed into place, and each folder is flushed once. Each
 * output holds its complete old or complete new content at every moment,
 * or, where the result is copied into it (vorlamint_compact_file), a
 * journal holds the complete new content until the copy is done.
 *
 * statuses[i] receives the status of pairs[i], as vorlamint_compact_file
 * would return it, or VORLAMINT_BAD_ARGUMENT for a null input. The pairs
 * come out as if done one after the other: a pair that reads what an
 * earlier one writes reads it written. An input that cannot be read now
 * (a FIFO no program writes to) is not waited for:
 * VORLAMINT_CANNOT_OPEN_INPUT. An output
 * is written once at most: a later pair that names an output already
 * written (through any path) gets VORLAMINT_OK without writing it again
 * where its input is the same file too, and VORLAMINT_CANNOT_OPEN_OUTPUT
 * otherwise. The path of a result kept after a failed write into an output
 * is not reported here; vorlamint_compact_file reports it.
 *
 * Memory and open files stay bounded however long the list (a few open
 * files for each of at most 1,024 files at once, within the process's limit),
 * but for the record of outputs written, a few dozen bytes a file.
 *
 * Returns VORLAMINT_OK when every file succeeded, else the status of the
 * first pair that failed. Touches no file and sets no status where pairs
 * or statuses is null and count is not 0 (VORLAMINT_BAD_ARGUMENT) or the
 * options are refused (as by vorlamint_stream_create). */
VORLAMINT_API vorlamint_status vorlamint_compact_files(
    const vorlamint_file_pair* pairs, size_t count,
    const vorlamint_options* options, vorlamint_status* statuses);

/* The kernel the stream converts with; never VORLAMINT_KERNEL_AUTO. */
VORLAMINT_API vorlamint_kernel
vorlamint_stream_kernel(const vorlamint_stream* stream);

/* NOLINTEND(modernize-use-using) */
#ifdef __cplusplus
}
#endif

#endif /* VORLAMINT_H */
