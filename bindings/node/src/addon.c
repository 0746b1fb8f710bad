/*
 * The native side of the vorlamint package: the library's C interface as a
 * Node-API module. The JavaScript layer (lib/) is written against its
 * exports:
 *
 *   version: string
 *   kernels: string[]                     the kernels this processor runs,
 *                                         fastest first
 *   kernelNames: string[]                 "auto" and every kernel's name
 *   compact(input: Uint8Array, kernel: string, keepPage: boolean): Uint8Array
 *   compactString(input: string, kernel: string, keepPage: boolean): string
 *   class Stream {
 *     constructor(kernel: string, keepPage: boolean)
 *     push(chunk: Uint8Array): Uint8Array        what is ready, maybe empty
 *     end(): Uint8Array                          the rest; frees the stream
 *     get kernel(): string                       the kernel it runs
 *   }
 *   compactFiles(pairs: Array<[string, string | null]>, kernel: string,
 *                keepPage: boolean):
 *       Promise<Array<{ code: string, message: string, errno: number,
 *                       kept: string | null }>>
 *     for each pair: its status's name and the library's words for it, the
 *     system's error number behind it (negative, as in Node's errors; 0 for
 *     none) and where the result was kept after a write into the output
 *     failed midway
 *
 * kernel is "auto" or a kernel's name as vorlamint_kernel_name spells it;
 * keepPage true makes the page-keeping conversion (VORLAMINT_KEEP_PAGE).
 * A failure of the library's is an Error whose code is the status's name
 * and whose message is the library's words for it; make_error makes it.
 *
 * The JavaScript layer checks every argument, and words what is wrong with
 * it: the addon trusts the types it is given. Where they are not those
 * above all the same, a call fails with VORLAMINT_BAD_ARGUMENT, and never
 * with a fault: every value is read through a call into Node that checks
 * its type. A path holding a null character is refused here too, as the
 * library would take only the part before it.
 *
 * The module may be loaded in several threads at once (workers), each with
 * its own environment: it keeps no state of its own but what hangs on the
 * objects it makes.
 */
#define NAPI_VERSION 8
#include <node_api.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <vorlamint/vorlamint.h>

/* Errors ----------------------------------------------------------------- */

typedef enum error_kind {
  ERROR_STATUS, /* the library's status: an Error with its name as code */
  ERROR_NODE    /* a call into Node failed with nothing thrown: an Error */
} error_kind;

typedef struct error_info {
  error_kind kind;
  vorlamint_status status; /* ERROR_STATUS */
  const char* message;     /* the others: the whole message */
} error_info;

/* Sets obj[name] to the string value; false on failure. */
static bool set_string(napi_env env, napi_value obj, const char* name,
                       const char* value) {
  napi_value v;
  return napi_create_string_utf8(env, value, NAPI_AUTO_LENGTH, &v) == napi_ok &&
         napi_set_named_property(env, obj, name, v) == napi_ok;
}

/* Makes the error object for `info`; null where even that failed. */
static napi_value make_error(napi_env env, const error_info* info) {
  const char* code = NULL;
  const char* message = info->message;
  if (info->kind == ERROR_STATUS) {
    code = vorlamint_status_name(info->status);
    message = vorlamint_status_message(info->status);
  }
  napi_value code_value = NULL;
  napi_value message_value;
  napi_value error = NULL;
  napi_status s =
      napi_create_string_utf8(env, message, NAPI_AUTO_LENGTH, &message_value);
  if (s == napi_ok && code != NULL) {
    s = napi_create_string_utf8(env, code, NAPI_AUTO_LENGTH, &code_value);
  }
  if (s == napi_ok) {
    s = napi_create_error(env, code_value, message_value, &error);
  }
  return s == napi_ok ? error : NULL;
}

/* Throws the error for `info`. Returns null, for the callback to return. */
static napi_value throw_error(napi_env env, const error_info* info) {
  const napi_value error = make_error(env, info);
  if (error != NULL) {
    napi_throw(env, error);
  }
  return NULL;
}

static napi_value throw_status(napi_env env, vorlamint_status status) {
  const error_info info = {ERROR_STATUS, status, NULL};
  return throw_error(env, &info);
}

/* An argument that is not what the JavaScript layer passes: throws
 * VORLAMINT_BAD_ARGUMENT, unless reading it threw already (a getter of the
 * caller's, say). Returns null. */
static napi_value bad_argument(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || pending) {
    return NULL;
  }
  return throw_status(env, VORLAMINT_BAD_ARGUMENT);
}

/* After a call into Node failed: throws what it says, unless something
 * was thrown already (a getter of the caller's, say). Returns null. */
static napi_value node_failed(napi_env env) {
  bool pending = false;
  const napi_extended_error_info* last = NULL;
  /* The last error's information first: every call replaces it. */
  napi_get_last_error_info(env, &last);
  const char* message = last != NULL && last->error_message != NULL
                            ? last->error_message
                            : "a Node-API call failed";
  if (napi_is_exception_pending(env, &pending) != napi_ok || pending) {
    return NULL;
  }
  const error_info info = {ERROR_NODE, VORLAMINT_OK, message};
  return throw_error(env, &info);
}

/* Returns null from the callback when a call into Node fails. */
#define CHECK(env, call)       \
  do {                         \
    if ((call) != napi_ok) {   \
      return node_failed(env); \
    }                          \
  } while (0)

/* Arguments --------------------------------------------------------------- */

/* Reads up to `count` arguments into argv (undefined for those not given)
 * and `this` into *self where self is not null. */
static bool get_arguments(napi_env env, napi_callback_info info, size_t count,
                          napi_value* argv, napi_value* self) {
  size_t given = count;
  if (napi_get_cb_info(env, info, &given, argv, self, NULL) != napi_ok) {
    node_failed(env);
    return false;
  }
  return true;
}

static bool is_type(napi_env env, napi_value value, napi_valuetype type) {
  napi_valuetype t;
  return napi_typeof(env, value, &t) == napi_ok && t == type;
}

/* The kernel named by `value`: "auto" or a name from
 * vorlamint_kernel_name. Throws and returns false for anything else. */
static bool get_kernel(napi_env env, napi_value value,
                       vorlamint_kernel* kernel) {
  char name[16];
  size_t length = 0;
  /* A name that fills the buffer is longer than any kernel's. */
  if (napi_get_value_string_utf8(env, value, name, sizeof name, &length) !=
          napi_ok ||
      length + 1 >= sizeof name ||
      vorlamint_kernel_from_name(name, kernel) != VORLAMINT_OK) {
    bad_argument(env);
    return false;
  }
  return true;
}

/* The conversion the boolean `value` (keepPage) chooses. Throws and
 * returns false for anything else. */
static bool get_conversion(napi_env env, napi_value value,
                           vorlamint_conversion* conversion) {
  bool keep_page = false;
  if (napi_get_value_bool(env, value, &keep_page) != napi_ok) {
    bad_argument(env);
    return false;
  }
  *conversion = keep_page ? VORLAMINT_KEEP_PAGE : VORLAMINT_COMPACT;
  return true;
}

/* Options with the kernel and the conversion that the arguments argv[0]
 * and argv[1] choose. Throws and returns false where either is wrong. */
static bool get_options(napi_env env, const napi_value* argv,
                        vorlamint_options* options) {
  vorlamint_options_init(options);
  return get_kernel(env, argv[0], &options->kernel) &&
         get_conversion(env, argv[1], &options->conversion);
}

/* The bytes of the Uint8Array `value`. Throws and returns false for
 * anything else. A view of a detached buffer has no bytes. */
static bool get_bytes(napi_env env, napi_value value, const void** data,
                      size_t* size) {
  bool is = false;
  napi_typedarray_type type;
  void* bytes = NULL;
  if (napi_is_typedarray(env, value, &is) != napi_ok || !is ||
      napi_get_typedarray_info(env, value, &type, size, &bytes, NULL, NULL) !=
          napi_ok ||
      type != napi_uint8_array) {
    bad_argument(env);
    return false;
  }
  *data = bytes;
  return true;
}

/* A copy of the string `value` as UTF-8 (lone surrogates become U+FFFD),
 * malloc'ed and terminated, its length in *length. Throws and returns null
 * where it is no string, or where `path` is set and it holds a null
 * character. */
static char* get_string(napi_env env, napi_value value, bool path,
                        size_t* length) {
  size_t size = 0;
  if (napi_get_value_string_utf8(env, value, NULL, 0, &size) != napi_ok) {
    bad_argument(env);
    return NULL;
  }
  char* text = malloc(size + 1);
  if (text == NULL) {
    throw_status(env, VORLAMINT_NO_MEMORY);
    return NULL;
  }
  if (napi_get_value_string_utf8(env, value, text, size + 1, &size) !=
      napi_ok) {
    free(text);
    node_failed(env);
    return NULL;
  }
  if (path && memchr(text, '\0', size) != NULL) {
    free(text);
    bad_argument(env);
    return NULL;
  }
  *length = size;
  return text;
}

/* A path argument that may be absent: null gives *text null. Returns false
 * where it threw. */
static bool get_optional_path(napi_env env, napi_value value, char** text) {
  *text = NULL;
  if (is_type(env, value, napi_null)) {
    return true;
  }
  size_t length;
  *text = get_string(env, value, true, &length);
  return *text != NULL;
}

/* Results ----------------------------------------------------------------- */

/* A Uint8Array of the first `size` bytes of the Buffer `buffer`. */
static napi_value first_bytes(napi_env env, napi_value buffer, size_t size) {
  napi_value array_buffer;
  napi_value array;
  size_t offset;
  CHECK(env, napi_get_typedarray_info(env, buffer, NULL, NULL, NULL,
                                      &array_buffer, &offset));
  CHECK(env, napi_create_typedarray(env, napi_uint8_array, size, array_buffer,
                                    offset, &array));
  return array;
}

/* A new Uint8Array holding a copy of bytes[0 .. size). Results live in
 * memory V8 owns: it gives that back as it collects, where memory handed
 * to it from outside waits for a finalizer on a later turn of the event
 * loop, so that a loop of calls would hold every result it made. */
static napi_value copy_out(napi_env env, const void* bytes, size_t size) {
  napi_value buffer;
  void* data;
  CHECK(env, napi_create_buffer_copy(env, size, bytes, &data, &buffer));
  return first_bytes(env, buffer, size);
}

/* The result of a stream's calls, gathered by its write callback. */
typedef struct growing {
  char* bytes;
  size_t size;
  size_t capacity;
  bool no_memory;
} growing;

static int append(void* context, const void* bytes, size_t size) {
  growing* g = context;
  if (size > g->capacity - g->size) {
    size_t capacity = g->capacity < 256 ? 256 : g->capacity;
    while (capacity - g->size < size) {
      if (capacity > (size_t)-1 / 2) {
        g->no_memory = true;
        return 1;
      }
      capacity *= 2;
    }
    char* grown = realloc(g->bytes, capacity);
    if (grown == NULL) {
      g->no_memory = true;
      return 1;
    }
    g->bytes = grown;
    g->capacity = capacity;
  }
  memcpy(g->bytes + g->size, bytes, size);
  g->size += size;
  return 0;
}

/* One shot ---------------------------------------------------------------- */

static napi_value compact(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  const void* input;
  size_t size;
  vorlamint_options options;
  if (!get_arguments(env, info, 3, argv, NULL) ||
      !get_bytes(env, argv[0], &input, &size) ||
      !get_options(env, argv + 1, &options)) {
    return NULL;
  }
  /* The result is never longer than the input: it goes straight into a
   * buffer of the input's size, and is copied into one of its own size
   * only where that would hold more than twice what it needs. */
  napi_value buffer;
  void* result;
  CHECK(env, napi_create_buffer(env, size, &result, &buffer));
  size_t length = 0;
  const vorlamint_status status =
      vorlamint_compact(result, size, input, size, &length, &options);
  if (status != VORLAMINT_OK) {
    return throw_status(env, status);
  }
  return length < size / 2 ? copy_out(env, result, length)
                           : first_bytes(env, buffer, length);
}

static napi_value compact_string(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  vorlamint_options options;
  size_t size;
  char* text;
  if (!get_arguments(env, info, 3, argv, NULL) ||
      !get_options(env, argv + 1, &options) ||
      (text = get_string(env, argv[0], false, &size)) == NULL) {
    return NULL;
  }
  /* In place: the library reads a slice ahead of what it writes. What
   * either conversion deletes or turns into a space are ASCII bytes and
   * stretches that start and end at ASCII bytes (comments, what follows a
   * Ctrl-Z), so the UTF-8 stays whole. */
  size_t length = 0;
  const vorlamint_status status =
      vorlamint_compact(text, size, text, size, &length, &options);
  napi_value result = NULL;
  napi_status s = napi_ok;
  if (status == VORLAMINT_OK) {
    s = napi_create_string_utf8(env, text, length, &result);
  }
  free(text);
  if (status != VORLAMINT_OK) {
    return throw_status(env, status);
  }
  CHECK(env, s);
  return result;
}

/* Stream ------------------------------------------------------------------ */

/* What a Stream object holds. */
typedef struct stream_box {
  vorlamint_stream* stream; /* null once ended */
  vorlamint_kernel kernel;
  growing out; /* each call's result, gathered; kept for the next call */
  /* A failure of the addon's own that stopped the stream: the library
   * knows it only as its write callback's. */
  vorlamint_status failure;
  /* The stream's memory comes through this, which counts it in `held`, so
   * that the engine can be told what each Stream object holds: without
   * that, it sees only a small object, and lets thousands of them that
   * nobody ends wait for a collection while they hold gigabytes. */
  vorlamint_allocator allocator;
  size_t held;
  size_t told; /* what the engine was told last */
} stream_box;

/* Each block the stream gets starts with its size, for release. */
typedef union block_header {
  size_t size;
  max_align_t align;
} block_header;

static void* allocate_counted(void* context, size_t size) {
  stream_box* box = context;
  if (size > (size_t)-1 - sizeof(block_header)) {
    return NULL;
  }
  block_header* block = malloc(sizeof(block_header) + size);
  if (block == NULL) {
    return NULL;
  }
  block->size = size;
  box->held += size;
  return block + 1;
}

static void release_counted(void* context, void* bytes) {
  stream_box* box = context;
  if (bytes != NULL) {
    block_header* block = (block_header*)bytes - 1;
    box->held -= block->size;
    free(block);
  }
}

/* Tells the engine how much memory outside it the box holds now. */
static void tell_held(napi_env env, stream_box* box) {
  const size_t now = sizeof *box + box->held + box->out.capacity;
  int64_t total;
  napi_adjust_external_memory(env, (int64_t)now - (int64_t)box->told, &total);
  box->told = now;
}

/* Marks the objects that hold a stream_box, so that no other object's
 * native pointer is ever taken for one. */
static const napi_type_tag stream_tag = {0x766f726c616d696eULL,
                                         0x7473747265616d31ULL};

static void free_stream_box(napi_env env, void* data, void* hint) {
  (void)hint;
  stream_box* box = data;
  vorlamint_stream_free(box->stream);
  free(box->out.bytes);
  int64_t total;
  napi_adjust_external_memory(env, -(int64_t)box->told, &total);
  free(box);
}

static napi_value stream_new(napi_env env, napi_callback_info info) {
  napi_value argv[2];
  napi_value self;
  napi_value target;
  vorlamint_options options;
  CHECK(env, napi_get_new_target(env, info, &target));
  if (target == NULL) {
    return bad_argument(env);
  }
  if (!get_arguments(env, info, 2, argv, &self) ||
      !get_options(env, argv, &options)) {
    return NULL;
  }
  stream_box* box = calloc(1, sizeof *box);
  if (box == NULL) {
    return throw_status(env, VORLAMINT_NO_MEMORY);
  }
  box->allocator =
      (vorlamint_allocator){box, allocate_counted, release_counted};
  options.allocator = &box->allocator;
  const vorlamint_status status =
      vorlamint_stream_create(&options, &box->stream);
  if (status != VORLAMINT_OK) {
    free(box);
    return throw_status(env, status);
  }
  box->kernel = vorlamint_stream_kernel(box->stream);
  box->failure = VORLAMINT_OK;
  if (napi_wrap(env, self, box, free_stream_box, NULL, NULL) != napi_ok) {
    free_stream_box(env, box, NULL);
    return node_failed(env);
  }
  tell_held(env, box);
  CHECK(env, napi_type_tag_object(env, self, &stream_tag));
  return self;
}

/* The stream_box of `this`; throws and returns null where `this` is no
 * Stream. */
static stream_box* this_stream(napi_env env, napi_callback_info info,
                               size_t count, napi_value* argv) {
  napi_value self;
  bool tagged = false;
  void* box = NULL;
  if (!get_arguments(env, info, count, argv, &self)) {
    return NULL;
  }
  if (!is_type(env, self, napi_object) ||
      napi_check_object_type_tag(env, self, &stream_tag, &tagged) != napi_ok ||
      !tagged || napi_unwrap(env, self, &box) != napi_ok) {
    bad_argument(env);
    return NULL;
  }
  return box;
}

/* Hands out the result of a stream call, which the write callback
 * gathered in box->out, or throws what stopped it. */
static napi_value stream_result(napi_env env, stream_box* box,
                                vorlamint_status status) {
  growing* out = &box->out;
  const size_t size = out->size;
  out->size = 0;
  tell_held(env, box);
  if (out->no_memory) {
    status = box->failure = VORLAMINT_NO_MEMORY;
  }
  if (status != VORLAMINT_OK) {
    return throw_status(env, status);
  }
  return copy_out(env, out->bytes, size);
}

static napi_value stream_push(napi_env env, napi_callback_info info) {
  napi_value argv[1];
  stream_box* box = this_stream(env, info, 1, argv);
  const void* chunk;
  size_t size;
  if (box == NULL || !get_bytes(env, argv[0], &chunk, &size)) {
    return NULL;
  }
  if (box->stream == NULL) {
    return throw_status(env, VORLAMINT_BAD_SEQUENCE);
  }
  if (box->failure != VORLAMINT_OK) {
    return throw_status(env, box->failure);
  }
  const vorlamint_status status =
      vorlamint_stream_feed(box->stream, chunk, size, append, &box->out);
  return stream_result(env, box, status);
}

static napi_value stream_end(napi_env env, napi_callback_info info) {
  stream_box* box = this_stream(env, info, 0, NULL);
  if (box == NULL) {
    return NULL;
  }
  if (box->stream == NULL) {
    return throw_status(env, VORLAMINT_BAD_SEQUENCE);
  }
  vorlamint_status status = box->failure;
  if (status == VORLAMINT_OK) {
    status = vorlamint_stream_finish(box->stream, append, &box->out);
  }
  /* Ended either way: the memory it holds goes back at once, not when the
   * object is collected. */
  vorlamint_stream_free(box->stream);
  box->stream = NULL;
  const napi_value rest = stream_result(env, box, status);
  free(box->out.bytes);
  box->out = (growing){NULL, 0, 0, false};
  tell_held(env, box);
  return rest;
}

static napi_value stream_kernel(napi_env env, napi_callback_info info) {
  stream_box* box = this_stream(env, info, 0, NULL);
  napi_value name;
  if (box == NULL) {
    return NULL;
  }
  CHECK(env, napi_create_string_utf8(env, vorlamint_kernel_name(box->kernel),
                                     NAPI_AUTO_LENGTH, &name));
  return name;
}

/* Files ------------------------------------------------------------------- */

/* Room for the path of a kept result beyond the output's own: the output's
 * folder as the system resolves it, links and all, with a temporary name
 * in it. The paths come absolute, so that this is little; where it is not
 * enough, the library says VORLAMINT_KEPT_PATH_TOO_LONG. */
enum { kept_room = 512 };

/* A call of compactFiles: the jobs, their paths and kept buffers copied
 * from the arguments, and what came of them. */
typedef struct files_call {
  napi_async_work work;
  napi_deferred deferred;
  size_t count;
  vorlamint_file_job* jobs; /* their input, output and kept malloc'ed */
  vorlamint_options options;
  vorlamint_status status;
} files_call;

/* Not a status: marks those the library has not set. */
#define STATUS_UNSET ((vorlamint_status)255)

static void free_files_call(files_call* call) {
  if (call->jobs != NULL) {
    for (size_t i = 0; i < call->count; ++i) {
      free((char*)call->jobs[i].input);
      free((char*)call->jobs[i].output);
      free(call->jobs[i].kept);
    }
  }
  free(call->jobs);
  free(call);
}

static void files_execute(napi_env env, void* data) {
  (void)env;
  files_call* call = data;
  call->status =
      vorlamint_compact_file_jobs(call->jobs, call->count, &call->options);
}

/* Sets obj[name] to the number value; false on failure. */
static bool set_number(napi_env env, napi_value obj, const char* name,
                       int32_t value) {
  napi_value v;
  return napi_create_int32(env, value, &v) == napi_ok &&
         napi_set_named_property(env, obj, name, v) == napi_ok;
}

/* What came of a job: { code, message, errno, kept }, errno negative (or 0)
 * as Node's own errors have it, kept null where nothing was kept. */
static napi_value job_result(napi_env env, const vorlamint_file_job* job) {
  napi_value result;
  napi_value kept;
  if (napi_create_object(env, &result) != napi_ok ||
      !set_string(env, result, "code", vorlamint_status_name(job->status)) ||
      !set_string(env, result, "message",
                  vorlamint_status_message(job->status)) ||
      !set_number(env, result, "errno", -job->error_number)) {
    return NULL;
  }
  if (job->kept[0] != '\0') {
    if (!set_string(env, result, "kept", job->kept)) {
      return NULL;
    }
  } else if (napi_get_null(env, &kept) != napi_ok ||
             napi_set_named_property(env, result, "kept", kept) != napi_ok) {
    return NULL;
  }
  return result;
}

/* The jobs' results, as an array; null where Node failed. */
static napi_value job_results(napi_env env, const files_call* call) {
  napi_value results;
  if (napi_create_array_with_length(env, call->count, &results) != napi_ok) {
    return NULL;
  }
  for (size_t i = 0; i < call->count; ++i) {
    const napi_value result = job_result(env, &call->jobs[i]);
    if (result == NULL ||
        napi_set_element(env, results, (uint32_t)i, result) != napi_ok) {
      return NULL;
    }
  }
  return results;
}

/* Settles a call's promise: resolves it with `value`, or where that is
 * null rejects it with the error for `failure`. */
static void settle(napi_env env, napi_deferred deferred, napi_value value,
                   const error_info* failure) {
  if (value != NULL) {
    napi_resolve_deferred(env, deferred, value);
    return;
  }
  napi_value error = make_error(env, failure);
  if (error == NULL) {
    /* Rejected all the same, with whatever Node had to say. */
    bool pending = false;
    napi_is_exception_pending(env, &pending);
    if (pending) {
      napi_get_and_clear_last_exception(env, &error);
    } else {
      napi_get_undefined(env, &error);
    }
  }
  napi_reject_deferred(env, deferred, error);
}

static void files_complete(napi_env env, napi_status work_status, void* data) {
  files_call* call = data;
  napi_value results = NULL;
  error_info failure = {ERROR_STATUS, call->status, NULL};
  /* The call failed as a whole (the options refused, no memory for the
   * list) where it set no status; the jobs' own failures come back in the
   * list. */
  bool whole = call->status != VORLAMINT_OK && call->count == 0;
  for (size_t i = 0; i < call->count; ++i) {
    whole = whole || call->jobs[i].status == STATUS_UNSET;
  }
  if (work_status != napi_ok) {
    failure = (error_info){ERROR_NODE, VORLAMINT_OK, "the call was cancelled"};
  } else if (call->status == VORLAMINT_OK || !whole) {
    results = job_results(env, call);
    if (results == NULL) {
      failure = (error_info){ERROR_NODE, VORLAMINT_OK,
                             "the results could not be handed back"};
    }
  }
  settle(env, call->deferred, results, &failure);
  napi_delete_async_work(env, call->work);
  free_files_call(call);
}

/* Queues `work` for a call whose data `data` the work's completion frees,
 * and returns its promise; on failure frees nothing and returns null. */
static napi_value queue(napi_env env, const char* name,
                        napi_async_execute_callback execute,
                        napi_async_complete_callback complete, void* data,
                        napi_async_work* work, napi_deferred* deferred) {
  napi_value resource_name;
  napi_value promise;
  *work = NULL;
  CHECK(env,
        napi_create_string_utf8(env, name, NAPI_AUTO_LENGTH, &resource_name));
  CHECK(env, napi_create_async_work(env, NULL, resource_name, execute, complete,
                                    data, work));
  if (napi_create_promise(env, deferred, &promise) != napi_ok ||
      napi_queue_async_work(env, *work) != napi_ok) {
    node_failed(env);
    napi_delete_async_work(env, *work);
    return NULL;
  }
  return promise;
}

/* Copies pairs[i] of the array `pairs` into call->jobs[i], with a buffer
 * for a kept path; throws and returns false where it is not
 * [string, string | null]. */
static bool get_pair(napi_env env, napi_value pairs, uint32_t i,
                     files_call* call) {
  napi_value pair;
  napi_value input;
  napi_value output;
  bool is_array = false;
  if (napi_get_element(env, pairs, i, &pair) != napi_ok ||
      napi_is_array(env, pair, &is_array) != napi_ok || !is_array ||
      napi_get_element(env, pair, 0, &input) != napi_ok ||
      napi_get_element(env, pair, 1, &output) != napi_ok) {
    bad_argument(env);
    return false;
  }
  size_t size;
  vorlamint_file_job* job = &call->jobs[i];
  char* in = get_string(env, input, true, &size);
  char* out = NULL;
  if (in == NULL || !get_optional_path(env, output, &out)) {
    free(in);
    return false;
  }
  job->input = in;
  job->output = out;
  job->kept_capacity = strlen(out != NULL ? out : in) + kept_room;
  if ((job->kept = malloc(job->kept_capacity)) == NULL) {
    throw_status(env, VORLAMINT_NO_MEMORY);
    return false;
  }
  job->kept[0] = '\0';
  return true;
}

static napi_value compact_files(napi_env env, napi_callback_info info) {
  napi_value argv[3];
  uint32_t count = 0;
  if (!get_arguments(env, info, 3, argv, NULL)) {
    return NULL;
  }
  if (napi_get_array_length(env, argv[0], &count) != napi_ok) {
    return bad_argument(env);
  }
  files_call* call = calloc(1, sizeof *call);
  if (call == NULL) {
    return throw_status(env, VORLAMINT_NO_MEMORY);
  }
  napi_value promise = NULL;
  bool ready = get_options(env, argv + 1, &call->options);
  if (ready && count > 0) {
    call->jobs = calloc(count, sizeof *call->jobs);
    if (call->jobs == NULL) {
      throw_status(env, VORLAMINT_NO_MEMORY);
      ready = false;
    } else {
      call->count = count;
    }
  }
  for (uint32_t i = 0; ready && i < count; ++i) {
    call->jobs[i].status = STATUS_UNSET;
    ready = get_pair(env, argv[0], i, call);
  }
  if (ready) {
    promise = queue(env, "vorlamint.compactFiles", files_execute,
                    files_complete, call, &call->work, &call->deferred);
  }
  if (promise == NULL) {
    free_files_call(call);
  }
  return promise;
}

/* The module ------------------------------------------------------------- */

static napi_value kernel_list(napi_env env) {
  vorlamint_kernel kernels[8];
  size_t count = vorlamint_supported_kernels(kernels, 8);
  napi_value list;
  if (count > 8) {
    count = 8;
  }
  CHECK(env, napi_create_array_with_length(env, count, &list));
  for (size_t i = 0; i < count; ++i) {
    napi_value name;
    CHECK(env, napi_create_string_utf8(env, vorlamint_kernel_name(kernels[i]),
                                       NAPI_AUTO_LENGTH, &name));
    CHECK(env, napi_set_element(env, list, (uint32_t)i, name));
  }
  return list;
}

/* "auto" and every kernel's name: the library numbers them from
 * VORLAMINT_KERNEL_AUTO on, up to the first it calls "unknown". */
static napi_value kernel_names(napi_env env) {
  napi_value list;
  CHECK(env, napi_create_array(env, &list));
  for (int k = VORLAMINT_KERNEL_AUTO;; ++k) {
    const char* known = vorlamint_kernel_name((vorlamint_kernel)k);
    if (strcmp(known, "unknown") == 0) {
      return list;
    }
    napi_value name;
    CHECK(env, napi_create_string_utf8(env, known, NAPI_AUTO_LENGTH, &name));
    CHECK(env, napi_set_element(env, list, (uint32_t)k, name));
  }
}

NAPI_MODULE_INIT() {
  napi_value version;
  napi_value kernels;
  napi_value names;
  napi_value stream;
  CHECK(env, napi_create_string_utf8(env, vorlamint_version(), NAPI_AUTO_LENGTH,
                                     &version));
  if ((kernels = kernel_list(env)) == NULL ||
      (names = kernel_names(env)) == NULL) {
    return NULL;
  }
  const napi_property_descriptor stream_members[] = {
      {"push", NULL, stream_push, NULL, NULL, NULL, napi_default_method, NULL},
      {"end", NULL, stream_end, NULL, NULL, NULL, napi_default_method, NULL},
      {"kernel", NULL, NULL, stream_kernel, NULL, NULL, napi_configurable,
       NULL},
  };
  CHECK(env,
        napi_define_class(env, "Stream", NAPI_AUTO_LENGTH, stream_new, NULL,
                          sizeof stream_members / sizeof stream_members[0],
                          stream_members, &stream));
  const napi_property_descriptor members[] = {
      {"version", NULL, NULL, NULL, NULL, version, napi_enumerable, NULL},
      {"kernels", NULL, NULL, NULL, NULL, kernels, napi_enumerable, NULL},
      {"kernelNames", NULL, NULL, NULL, NULL, names, napi_enumerable, NULL},
      {"compact", NULL, compact, NULL, NULL, NULL, napi_default_jsproperty,
       NULL},
      {"compactString", NULL, compact_string, NULL, NULL, NULL,
       napi_default_jsproperty, NULL},
      {"Stream", NULL, NULL, NULL, NULL, stream, napi_enumerable, NULL},
      {"compactFiles", NULL, compact_files, NULL, NULL, NULL,
       napi_default_jsproperty, NULL},
  };
  CHECK(env, napi_define_properties(
                 env, exports, sizeof members / sizeof members[0], members));
  return exports;
}
