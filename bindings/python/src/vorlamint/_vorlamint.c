/* The extension: a thin client of the library's C interface, built for the
 * stable ABI (abi3) of Python 3.11 and later. Every conversion and file
 * call runs with the GIL released. */
#define Py_LIMITED_API 0x030B0000
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <vorlamint/vorlamint.h>

static PyTypeObject* compactor_type;

/* ---- Errors: every status becomes an exception here and nowhere else. */

/* vorlamint.AlreadyChangedError, an OSError subclass. */
static PyObject* already_changed_error;

/* Whether `status` is about the output: the path an error names. */
static int names_output(vorlamint_status status) {
  return status == VORLAMINT_CANNOT_OPEN_OUTPUT ||
         status == VORLAMINT_CANNOT_WRITE_OUTPUT ||
         status == VORLAMINT_KEPT_PATH_TOO_LONG;
}

/* Sets attribute `name` of `error` to `value` (None where null); steals
 * `value`. Returns -1 where that failed. */
static int set_attribute(PyObject* error, const char* name, PyObject* value) {
  const int result =
      PyObject_SetAttrString(error, name, value != NULL ? value : Py_None);
  Py_XDECREF(value);
  return result;
}

/* The exception for a status other than a file's, with the library's
 * words for it. */
static PyObject* make_plain_error(vorlamint_status status, PyObject* filename) {
  if (status == VORLAMINT_WRITE_FAILED) {
    /* The only writes that fail are the extension's own, for want of
     * memory. */
    status = VORLAMINT_NO_MEMORY;
  }
  const char* message = vorlamint_status_message(status);
  if (status == VORLAMINT_NO_MEMORY) {
    return filename != NULL
               ? PyObject_CallFunction(
                     PyExc_MemoryError, "N",
                     PyUnicode_FromFormat("%U: %s", filename, message))
               : PyObject_CallFunction(PyExc_MemoryError, "s", message);
  }
  if (status == VORLAMINT_NO_ROOM) {
    /* The result outgrew its measure: another thread changed the input. */
    return PyObject_CallFunction(
        PyExc_BufferError, "N",
        PyUnicode_FromFormat("%s: the input changed while it was compacted",
                             message));
  }
  PyObject* type = status == VORLAMINT_BAD_ARGUMENT ||
                           status == VORLAMINT_BAD_SEQUENCE ||
                           status == VORLAMINT_KERNEL_UNAVAILABLE
                       ? PyExc_ValueError
                       : PyExc_SystemError;
  return PyObject_CallFunction(type, "s", message);
}

/* Whether a system error can be behind `status`: a failed open, read or
 * write. The error number of any other is not its cause. */
static int has_system_error(vorlamint_status status) {
  return status == VORLAMINT_CANNOT_OPEN_INPUT ||
         status == VORLAMINT_CANNOT_OPEN_OUTPUT ||
         status == VORLAMINT_CANNOT_READ_INPUT ||
         status == VORLAMINT_CANNOT_WRITE_OUTPUT ||
         status == VORLAMINT_KEPT_PATH_TOO_LONG;
}

/* The OSError for a file status, made as Python's own calls make theirs:
 * OSError(errno, strerror, filename) is the subclass errno names
 * (FileNotFoundError, PermissionError, ...). Without an error number, the
 * status's message stands for strerror and errno is None:
 * AlreadyChangedError for VORLAMINT_ALREADY_CHANGED, else OSError. */
static PyObject* make_file_error(vorlamint_status status, int error_number,
                                 PyObject* filename) {
  PyObject* file = filename != NULL ? filename : Py_None;
  if (error_number != 0 && has_system_error(status)) {
    return PyObject_CallFunction(PyExc_OSError, "isO", error_number,
                                 strerror(error_number), file);
  }
  PyObject* type = status == VORLAMINT_ALREADY_CHANGED ? already_changed_error
                                                       : PyExc_OSError;
  return PyObject_CallFunction(type, "OsO", Py_None,
                               vorlamint_status_message(status), file);
}

/* The exception for `status`, not raised: an OSError subclass for the file
 * statuses (chosen by `error_number` where not 0), MemoryError for
 * VORLAMINT_NO_MEMORY, with the status's name as `status`, the path the
 * status is about (of `input` and `output`, bytes) as `filename`, and for
 * the file calls the path of a result kept after a failed write (`kept`,
 * empty for none) as `kept`. Null with an exception set where even that
 * failed. */
static PyObject* make_error(vorlamint_status status, int error_number,
                            PyObject* input, PyObject* output,
                            const char* kept) {
  PyObject* filename = NULL;
  PyObject* path = names_output(status) && output != NULL ? output : input;
  if (path != NULL) {
    filename = PyUnicode_DecodeFSDefaultAndSize(PyBytes_AsString(path),
                                                PyBytes_Size(path));
    if (filename == NULL) return NULL;
  }
  const int file_status = status >= VORLAMINT_CANNOT_OPEN_INPUT;
  PyObject* error = file_status
                        ? make_file_error(status, error_number, filename)
                        : make_plain_error(status, filename);
  /* OSError takes its file name as an argument; the others as this. */
  if (error != NULL && filename != NULL && !file_status &&
      set_attribute(error, "filename", Py_NewRef(filename)) != 0) {
    Py_CLEAR(error);
  }
  Py_XDECREF(filename);
  if (error == NULL) return NULL;
  if (set_attribute(error, "status",
                    PyUnicode_FromString(vorlamint_status_name(status))) != 0 ||
      (kept != NULL &&
       set_attribute(
           error, "kept",
           kept[0] != '\0' ? PyUnicode_DecodeFSDefault(kept) : NULL) != 0)) {
    Py_DECREF(error);
    return NULL;
  }
  return error;
}

/* Raises the exception for `status`; returns null for the caller to
 * return. */
static PyObject* raise_status(vorlamint_status status, int error_number,
                              PyObject* input, PyObject* output,
                              const char* kept) {
  PyObject* error = make_error(status, error_number, input, output, kept);
  if (error != NULL) {
    PyErr_SetObject((PyObject*)Py_TYPE(error), error);
    Py_DECREF(error);
  }
  return NULL;
}

/* ---- Input as bytes. */

/* The bytes of `data`: a str's UTF-8 or a contiguous buffer's bytes. Sets
 * *text where `data` is a str; `view` is to be released with
 * PyBuffer_Release where view->obj is not null. */
static int get_bytes(PyObject* data, Py_buffer* view, const char** bytes,
                     Py_ssize_t* size, int* text) {
  view->obj = NULL;
  *text = PyUnicode_Check(data);
  if (*text) {
    *bytes = PyUnicode_AsUTF8AndSize(data, size);
    return *bytes != NULL ? 0 : -1;
  }
  if (!PyObject_CheckBuffer(data)) {
    PyObject* name = PyType_GetName(Py_TYPE(data));
    if (name != NULL) {
      PyErr_Format(PyExc_TypeError,
                   "expected str or a bytes-like object, not '%U'", name);
      Py_DECREF(name);
    }
    return -1;
  }
  if (PyObject_GetBuffer(data, view, PyBUF_SIMPLE) != 0) return -1;
  *bytes = view->buf;
  *size = view->len;
  return 0;
}

/* ---- Options. */

/* The options for keep_page, a bool or null for its default (False):
 * True chooses the page-keeping conversion. */
static vorlamint_options options_for(PyObject* keep_page) {
  vorlamint_options options;
  vorlamint_options_init(&options);
  if (keep_page != NULL && Py_IsTrue(keep_page)) {
    options.conversion = VORLAMINT_KEEP_PAGE;
  }
  return options;
}

/* ---- compact(data). */

/* From this input size up, compact() first measures the result, so that
 * its one allocation is the result's own size. The stable ABI cannot
 * shrink a bytes object, so an allocation sized to the input would need a
 * copy into a shorter one: for a large text, more fresh memory to map in
 * (the most of the time spent) and a peak of input plus twice the result,
 * against a second conversion, which costs far less. Below it the copy is
 * cheaper than measuring. */
#define MEASURE_FROM ((Py_ssize_t)1 << 20)

static int count_bytes(void* context, const void* bytes, size_t size) {
  (void)bytes;
  *(size_t*)context += size;
  return 0;
}

/* Stores in *size the size of src's result, converting and keeping
 * nothing. */
static vorlamint_status measure(const char* src, size_t src_size,
                                const vorlamint_options* options,
                                size_t* size) {
  vorlamint_stream* stream = NULL;
  vorlamint_status status = vorlamint_stream_create(options, &stream);
  *size = 0;
  if (status == VORLAMINT_OK) {
    status = vorlamint_stream_feed(stream, src, src_size, count_bytes, size);
  }
  if (status == VORLAMINT_OK) {
    status = vorlamint_stream_finish(stream, count_bytes, size);
  }
  vorlamint_stream_free(stream);
  return status;
}

static PyObject* compact(PyObject* module, PyObject* args, PyObject* kwargs) {
  (void)module;
  static char* keywords[] = {"", "keep_page", NULL};
  PyObject* data;
  PyObject* keep_page = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$O!:compact", keywords,
                                   &data, &PyBool_Type, &keep_page)) {
    return NULL;
  }
  const vorlamint_options options = options_for(keep_page);
  Py_buffer view;
  const char* src;
  Py_ssize_t src_size;
  int text;
  if (get_bytes(data, &view, &src, &src_size, &text) != 0) return NULL;
  /* The result is never longer than the input. */
  size_t capacity = (size_t)src_size;
  vorlamint_status status = VORLAMINT_OK;
  if (src_size >= MEASURE_FROM) {
    Py_BEGIN_ALLOW_THREADS;
    status = measure(src, (size_t)src_size, &options, &capacity);
    Py_END_ALLOW_THREADS;
  }
  PyObject* whole = NULL;
  if (status != VORLAMINT_OK) {
    raise_status(status, 0, NULL, NULL, NULL);
  } else {
    whole = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)capacity);
  }
  if (whole == NULL) {
    if (view.obj != NULL) PyBuffer_Release(&view);
    return NULL;
  }
  char* dst = PyBytes_AsString(whole);
  size_t size = 0;
  Py_BEGIN_ALLOW_THREADS;
  status =
      vorlamint_compact(dst, capacity, src, (size_t)src_size, &size, &options);
  Py_END_ALLOW_THREADS;
  if (view.obj != NULL) PyBuffer_Release(&view);
  PyObject* result;
  if (status != VORLAMINT_OK) {
    result = raise_status(status, 0, NULL, NULL, NULL);
  } else if (text) {
    result = PyUnicode_DecodeUTF8(dst, (Py_ssize_t)size, "strict");
  } else if (size == capacity) {
    return whole;
  } else {
    result = PyBytes_FromStringAndSize(dst, (Py_ssize_t)size);
  }
  Py_DECREF(whole);
  return result;
}

/* ---- Compactor: a stream fed in pieces. */

typedef struct {
  PyObject_HEAD vorlamint_stream* stream;
  int busy; /* a call is under way with the GIL released */
} compactor;

/* The result of one call, gathered by the write callback. */
typedef struct {
  char* bytes;
  size_t size;
  size_t capacity;
} gathered;

static int gather(void* context, const void* bytes, size_t size) {
  gathered* out = context;
  if (size > out->capacity - out->size) {
    size_t capacity = out->capacity * 2;
    if (capacity < out->size + size) capacity = out->size + size;
    char* grown = realloc(out->bytes, capacity);
    if (grown == NULL) return 1;
    out->bytes = grown;
    out->capacity = capacity;
  }
  memcpy(out->bytes + out->size, bytes, size);
  out->size += size;
  return 0;
}

static PyObject* compactor_new(PyTypeObject* type, PyObject* args,
                               PyObject* kwargs) {
  static char* keywords[] = {"keep_page", NULL};
  PyObject* keep_page = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$O!:Compactor", keywords,
                                   &PyBool_Type, &keep_page)) {
    return NULL;
  }
  allocfunc alloc = (allocfunc)PyType_GetSlot(type, Py_tp_alloc);
  compactor* self = (compactor*)alloc(type, 0);
  if (self == NULL) return NULL;
  const vorlamint_options options = options_for(keep_page);
  const vorlamint_status status =
      vorlamint_stream_create(&options, &self->stream);
  if (status != VORLAMINT_OK) {
    Py_DECREF(self);
    return raise_status(status, 0, NULL, NULL, NULL);
  }
  return (PyObject*)self;
}

static void compactor_dealloc(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  vorlamint_stream_free(((compactor*)object)->stream);
  freefunc free_object = (freefunc)PyType_GetSlot(type, Py_tp_free);
  free_object(object);
  Py_DECREF(type);
}

/* Takes the stream for one call; null with an exception set where it is
 * closed or another thread is using it. */
static vorlamint_stream* take_stream(compactor* self) {
  if (self->stream == NULL) {
    PyErr_SetString(PyExc_ValueError, "the Compactor is closed");
    return NULL;
  }
  if (self->busy) {
    PyErr_SetString(PyExc_RuntimeError,
                    "the Compactor is in use by another thread");
    return NULL;
  }
  self->busy = 1;
  return self->stream;
}

/* The bytes gathered by a call that came to `status`, or its exception. */
static PyObject* finish_call(compactor* self, vorlamint_status status,
                             gathered* out) {
  self->busy = 0;
  PyObject* result =
      status == VORLAMINT_OK
          ? PyBytes_FromStringAndSize(out->bytes, (Py_ssize_t)out->size)
          : raise_status(status, 0, NULL, NULL, NULL);
  free(out->bytes);
  return result;
}

static PyObject* compactor_feed(PyObject* object, PyObject* data) {
  compactor* self = (compactor*)object;
  if (PyUnicode_Check(data)) {
    /* A piece of text may end inside a character: the caller encodes. */
    PyErr_SetString(PyExc_TypeError,
                    "feed() takes a bytes-like object, not str: encode it");
    return NULL;
  }
  Py_buffer view;
  const char* src;
  Py_ssize_t size;
  int text;
  if (get_bytes(data, &view, &src, &size, &text) != 0) return NULL;
  vorlamint_stream* stream = take_stream(self);
  if (stream == NULL) {
    PyBuffer_Release(&view);
    return NULL;
  }
  gathered out = {NULL, 0, 0};
  vorlamint_status status;
  Py_BEGIN_ALLOW_THREADS;
  status = vorlamint_stream_feed(stream, src, (size_t)size, gather, &out);
  Py_END_ALLOW_THREADS;
  PyBuffer_Release(&view);
  return finish_call(self, status, &out);
}

static PyObject* compactor_finish(PyObject* object, PyObject* unused) {
  (void)unused;
  compactor* self = (compactor*)object;
  vorlamint_stream* stream = take_stream(self);
  if (stream == NULL) return NULL;
  gathered out = {NULL, 0, 0};
  vorlamint_status status;
  Py_BEGIN_ALLOW_THREADS;
  status = vorlamint_stream_finish(stream, gather, &out);
  if (status == VORLAMINT_OK) status = vorlamint_stream_reset(stream);
  Py_END_ALLOW_THREADS;
  return finish_call(self, status, &out);
}

static PyObject* compactor_close(PyObject* object, PyObject* unused) {
  (void)unused;
  compactor* self = (compactor*)object;
  if (self->busy) {
    PyErr_SetString(PyExc_RuntimeError,
                    "the Compactor is in use by another thread");
    return NULL;
  }
  vorlamint_stream_free(self->stream);
  self->stream = NULL;
  Py_RETURN_NONE;
}

static PyObject* compactor_enter(PyObject* object, PyObject* unused) {
  (void)unused;
  if (((compactor*)object)->stream == NULL) {
    PyErr_SetString(PyExc_ValueError, "the Compactor is closed");
    return NULL;
  }
  return Py_NewRef(object);
}

static PyObject* compactor_exit(PyObject* object, PyObject* args) {
  (void)args;
  PyObject* result = compactor_close(object, NULL);
  if (result == NULL) return NULL;
  Py_DECREF(result);
  Py_RETURN_FALSE;
}

static PyObject* compactor_kernel(PyObject* object, void* unused) {
  (void)unused;
  const compactor* self = (const compactor*)object;
  if (self->stream == NULL) {
    PyErr_SetString(PyExc_ValueError, "the Compactor is closed");
    return NULL;
  }
  return PyUnicode_FromString(
      vorlamint_kernel_name(vorlamint_stream_kernel(self->stream)));
}

static PyMethodDef compactor_methods[] = {
    {"feed", compactor_feed, METH_O,
     "feed(data, /)\n--\n\n"
     "Compacts the next piece of the text (a bytes-like object) and returns\n"
     "the bytes of the result that are ready. What must wait for the\n"
     "pieces after it (blanks at the start of a line, an open comment) is\n"
     "held and comes out of a later call."},
    {"finish", compactor_finish, METH_NOARGS,
     "finish()\n--\n\n"
     "Ends the text and returns the rest of its result. The Compactor is\n"
     "then ready for another text."},
    {"close", compactor_close, METH_NOARGS,
     "close()\n--\n\n"
     "Frees the stream and whatever it holds. Later calls raise\n"
     "ValueError. Leaving a with block closes it too (without finishing\n"
     "the text: call finish() first)."},
    {"__enter__", compactor_enter, METH_NOARGS, NULL},
    {"__exit__", compactor_exit, METH_VARARGS, NULL},
    {NULL, NULL, 0, NULL}};

static PyGetSetDef compactor_getset[] = {
    {"kernel", compactor_kernel, NULL,
     "The name of the kernel the stream converts with, such as 'avx2'.", NULL},
    {NULL, NULL, NULL, NULL, NULL}};

static PyType_Slot compactor_slots[] = {
    {Py_tp_doc,
     "Compactor(*, keep_page=False)\n--\n\n"
     "Compacts a text given in pieces: feed() each piece, then finish();\n"
     "keep_page as compact() takes it.\n"
     "Memory stays bounded by what must wait, not by the text's length.\n"
     "Usable as a context manager, which closes it. One thread at a time:\n"
     "a call while another thread's call is under way raises RuntimeError."},
    {Py_tp_new, compactor_new},
    {Py_tp_dealloc, compactor_dealloc},
    {Py_tp_methods, compactor_methods},
    {Py_tp_getset, compactor_getset},
    {0, NULL}};

static PyType_Spec compactor_spec = {"vorlamint.Compactor", sizeof(compactor),
                                     0, Py_TPFLAGS_DEFAULT, compactor_slots};

/* ---- The file calls. */

/* vorlamint.FileIdentity: a file as vorlamint_identify_file saw it. */
static PyTypeObject* identity_type;

static PyStructSequence_Field identity_fields[] = {
    {"device", "the number of the device (file system) that holds it"},
    {"inode", "its number on that device"},
    {"size", "its size in bytes"},
    {"change_seconds",
     "the last change of its content or attributes (ctime), in whole "
     "seconds since 1970"},
    {"change_nanoseconds", "and the nanoseconds after them"},
    {NULL, NULL}};

static PyStructSequence_Desc identity_desc = {
    "vorlamint.FileIdentity",
    "FileIdentity(device, inode, size, change_seconds, change_nanoseconds)\n"
    "--\n\n"
    "A file as identify_file() saw it: which file it is and when it last\n"
    "changed. A tuple of five ints, picklable; compact_file() and\n"
    "compact_files() take it as `expected`.",
    identity_fields, 5};

/* The room for the path of a kept result, for each file of
 * compact_files(), beyond the output's own path: the result is kept in a
 * journal beside the output (".NAME.vorlamint-journal") or in the temporary
 * folder, and a list may be long, so each file gets room for its output's
 * path and this much more, not the longest path the system allows. A path
 * that does not fit is reported as VORLAMINT_KEPT_PATH_TOO_LONG, and the
 * next call on that output finishes the copy all the same. */
#define KEPT_ROOM 512

/* An output path as bytes, or null for None: 1 where converted (the
 * PyArg "O&" converter protocol), 0 with an exception set. */
static int get_path(PyObject* object, PyObject** path) {
  if (object == Py_None) {
    *path = NULL;
    return 1;
  }
  return PyUnicode_FSConverter(object, path);
}

static PyObject* make_identity(const vorlamint_file_identity* identity) {
  PyObject* result = PyStructSequence_New(identity_type);
  if (result == NULL) return NULL;
  PyObject* fields[] = {PyLong_FromUnsignedLongLong(identity->device),
                        PyLong_FromUnsignedLongLong(identity->inode),
                        PyLong_FromUnsignedLongLong(identity->size),
                        PyLong_FromLongLong(identity->change_seconds),
                        PyLong_FromLong(identity->change_nanoseconds)};
  int failed = 0;
  for (Py_ssize_t i = 0; i < 5; ++i) {
    failed |= fields[i] == NULL;
    /* Steals the field; a null one leaves the slot empty. */
    PyStructSequence_SetItem(result, i, fields[i]);
  }
  if (failed) Py_CLEAR(result);
  return result;
}

/* Reads the five ints of `object` (a FileIdentity, or a sequence of
 * five ints as one holds) into *identity. -1 with an exception set where
 * it is none. */
static int get_identity(PyObject* object, vorlamint_file_identity* identity) {
  if (PyUnicode_Check(object) || PyBytes_Check(object) ||
      !PySequence_Check(object) || PySequence_Size(object) != 5) {
    PyErr_Clear();
    PyErr_SetString(PyExc_TypeError,
                    "expected must be a FileIdentity (as identify_file() "
                    "returns) or None");
    return -1;
  }
  PyObject* fields[5] = {NULL};
  int result = 0;
  for (Py_ssize_t i = 0; i < 5 && result == 0; ++i) {
    fields[i] = PySequence_GetItem(object, i);
    if (fields[i] == NULL) result = -1;
  }
  if (result == 0) {
    identity->device = PyLong_AsUnsignedLongLong(fields[0]);
    identity->inode = PyLong_AsUnsignedLongLong(fields[1]);
    identity->size = PyLong_AsUnsignedLongLong(fields[2]);
    identity->change_seconds = PyLong_AsLongLong(fields[3]);
    identity->change_nanoseconds = PyLong_AsLong(fields[4]);
    if (PyErr_Occurred()) result = -1;
  }
  for (Py_ssize_t i = 0; i < 5; ++i) Py_XDECREF(fields[i]);
  return result;
}

static PyObject* identify_file(PyObject* module, PyObject* arg) {
  (void)module;
  PyObject* path = NULL;
  if (!PyUnicode_FSConverter(arg, &path)) return NULL;
  vorlamint_file_identity identity;
  int error_number = 0;
  vorlamint_status status;
  Py_BEGIN_ALLOW_THREADS;
  status =
      vorlamint_identify_file(PyBytes_AsString(path), &identity, &error_number);
  Py_END_ALLOW_THREADS;
  PyObject* result = status == VORLAMINT_OK
                         ? make_identity(&identity)
                         : raise_status(status, error_number, path, NULL, NULL);
  Py_DECREF(path);
  return result;
}

/* One file of a file call: its paths as bytes, which the job points into,
 * and the identity its input is expected to have. */
typedef struct {
  PyObject* input;
  PyObject* output; /* null: the input in place */
  vorlamint_file_identity expected;
} file_entry;

/* Fills `entry` and `job` from a source, a destination (null or None: in
 * place) and an expected identity (null or None: none), as the "O&"
 * converters left them; takes the references to input and output. */
static int set_job(PyObject* input, PyObject* output, PyObject* expected,
                   file_entry* entry, vorlamint_file_job* job) {
  entry->input = input;
  entry->output = output;
  job->input = PyBytes_AsString(input);
  job->output = output != NULL ? PyBytes_AsString(output) : NULL;
  job->expected = NULL;
  if (expected == NULL || expected == Py_None) return 0;
  if (get_identity(expected, &entry->expected) != 0) return -1;
  job->expected = &entry->expected;
  return 0;
}

/* Fills `entry` and `job` from one item of compact_files's list: a path
 * (in place), or a (src, dst) or (src, dst, expected) tuple. */
static int get_entry(PyObject* item, file_entry* entry,
                     vorlamint_file_job* job) {
  PyObject* input = NULL;
  PyObject* output = NULL;
  PyObject* expected = NULL;
  if (PyTuple_Check(item)) {
    if (!PyArg_ParseTuple(item, "O&O&|O:compact_files", PyUnicode_FSConverter,
                          &input, get_path, &output, &expected)) {
      Py_XDECREF(input);
      return -1;
    }
  } else if (!PyUnicode_FSConverter(item, &input)) {
    return -1;
  }
  return set_job(input, output, expected, entry, job);
}

static void run_jobs(vorlamint_file_job* jobs, size_t count,
                     const vorlamint_options* options) {
  Py_BEGIN_ALLOW_THREADS;
  /* Each job's status is in the job. */
  (void)vorlamint_compact_file_jobs(jobs, count, options);
  Py_END_ALLOW_THREADS;
}

/* The result of a job done: None, else its exception, not raised. */
static PyObject* job_result(const vorlamint_file_job* job,
                            const file_entry* entry) {
  if (job->status == VORLAMINT_OK) return Py_NewRef(Py_None);
  return make_error(job->status, job->error_number, entry->input, entry->output,
                    job->kept);
}

static PyObject* compact_file(PyObject* module, PyObject* args,
                              PyObject* kwargs) {
  (void)module;
  static char* keywords[] = {"src", "dst", "expected", "keep_page", NULL};
  PyObject* input = NULL;
  PyObject* output = NULL;
  PyObject* expected = NULL;
  PyObject* keep_page = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O&|O&$OO!:compact_file",
                                   keywords, PyUnicode_FSConverter, &input,
                                   get_path, &output, &expected, &PyBool_Type,
                                   &keep_page)) {
    Py_XDECREF(input);
    Py_XDECREF(output);
    return NULL;
  }
  const vorlamint_options options = options_for(keep_page);
  char kept[4096];
  file_entry entry;
  vorlamint_file_job job = {0};
  job.kept = kept;
  job.kept_capacity = sizeof kept;
  PyObject* result = NULL;
  if (set_job(input, output, expected, &entry, &job) == 0) {
    run_jobs(&job, 1, &options);
    result = job_result(&job, &entry);
    if (result != NULL && result != Py_None) {
      PyErr_SetObject((PyObject*)Py_TYPE(result), result);
      Py_CLEAR(result);
    }
  }
  Py_DECREF(input);
  Py_XDECREF(output);
  return result;
}

/* Raises TypeError where `items` is one path, not a list of them: a str
 * or bytes would be taken as a list of one-letter names. */
static int refuse_single_path(PyObject* items) {
  if (!PyUnicode_Check(items) && !PyBytes_Check(items) &&
      !PyObject_HasAttrString(items, "__fspath__")) {
    return 0;
  }
  PyObject* name = PyType_GetName(Py_TYPE(items));
  if (name != NULL) {
    PyErr_Format(PyExc_TypeError,
                 "compact_files() takes a list of paths or (src, dst) "
                 "pairs, not one path ('%U'): put it in a list",
                 name);
    Py_DECREF(name);
  }
  return -1;
}

static PyObject* compact_files(PyObject* module, PyObject* args,
                               PyObject* kwargs) {
  (void)module;
  static char* keywords[] = {"", "keep_page", NULL};
  PyObject* items;
  PyObject* keep_page = NULL;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$O!:compact_files",
                                   keywords, &items, &PyBool_Type,
                                   &keep_page)) {
    return NULL;
  }
  const vorlamint_options options = options_for(keep_page);
  if (refuse_single_path(items) != 0) return NULL;
  PyObject* list = PySequence_List(items);
  if (list == NULL) return NULL;
  const size_t count = (size_t)PyList_Size(list);
  file_entry* entries = PyMem_Calloc(count + 1, sizeof *entries);
  vorlamint_file_job* jobs = PyMem_Calloc(count + 1, sizeof *jobs);
  char* kept = NULL;
  PyObject* results = NULL;
  if (entries == NULL || jobs == NULL) {
    PyErr_NoMemory();
    goto done;
  }
  size_t room = 0;
  for (size_t i = 0; i < count; ++i) {
    if (get_entry(PyList_GetItem(list, (Py_ssize_t)i), &entries[i], &jobs[i]) !=
        0) {
      goto done;
    }
    const char* output =
        jobs[i].output != NULL ? jobs[i].output : jobs[i].input;
    jobs[i].kept_capacity = strlen(output) + KEPT_ROOM;
    room += jobs[i].kept_capacity;
  }
  kept = PyMem_Calloc(room + 1, 1);
  if (kept == NULL) {
    PyErr_NoMemory();
    goto done;
  }
  for (size_t i = 0, at = 0; i < count; at += jobs[i].kept_capacity, ++i) {
    jobs[i].kept = kept + at;
  }
  run_jobs(jobs, count, &options);
  results = PyList_New((Py_ssize_t)count);
  for (size_t i = 0; results != NULL && i < count; ++i) {
    PyObject* result = job_result(&jobs[i], &entries[i]);
    if (result == NULL || PyList_SetItem(results, (Py_ssize_t)i, result) != 0) {
      Py_CLEAR(results);
    }
  }
done:
  for (size_t i = 0; entries != NULL && i < count; ++i) {
    Py_XDECREF(entries[i].input);
    Py_XDECREF(entries[i].output);
  }
  PyMem_Free(kept);
  PyMem_Free(jobs);
  PyMem_Free(entries);
  Py_DECREF(list);
  return results;
}

/* ---- The module. */

static PyMethodDef functions[] = {
    {"compact", (PyCFunction)(void (*)(void))compact,
     METH_VARARGS | METH_KEYWORDS,
     "compact(data, /, *, keep_page=False)\n--\n\n"
     "Compacts a whole text: strips the indentation of each line, deletes\n"
     "every <!-- ... --> comment and every line break, as the command line\n"
     "does. Carriage returns are dropped and the first Ctrl-Z (0x1A) ends\n"
     "the text.\n\n"
     "keep_page=True makes the page-keeping conversion instead: it compacts\n"
     "an HTML page without changing what a browser shows. Comments go\n"
     "(conditional ones stay); each run of whitespace becomes one space, or\n"
     "nothing where a browser would not show it; the whitespace inside tags\n"
     "becomes single spaces; attribute values, pre, textarea, script and\n"
     "style stay as they are. Bytes are taken as they stand (a carriage\n"
     "return is whitespace, Ctrl-Z an ordinary byte), and a page that\n"
     "starts with a UTF-16 byte order mark passes unchanged. keep_page must\n"
     "be a bool, here as in every call that takes it.\n\n"
     "data is a str or any contiguous bytes-like object (bytes, bytearray,\n"
     "memoryview, array, mmap ...). Bytes-like in gives bytes out; str in\n"
     "gives str out, converted as UTF-8 both ways. A str that cannot be\n"
     "UTF-8 (one holding a lone surrogate, as from surrogateescape)\n"
     "raises UnicodeEncodeError: encode it with the error handler you\n"
     "want and pass the bytes. Other types raise TypeError."},
    {"compact_file", (PyCFunction)(void (*)(void))compact_file,
     METH_VARARGS | METH_KEYWORDS,
     "compact_file(src, dst=None, *, expected=None, keep_page=False)\n--\n\n"
     "Compacts the file src into dst (None: src in place), as compact()\n"
     "does with keep_page, with the command line's guarantees: a regular\n"
     "output is replaced in one atomic step, keeping its permissions, owner\n"
     "and extended attributes; it holds its complete old or complete new\n"
     "content at every moment. Paths are str, bytes or os.PathLike. With\n"
     "expected, a FileIdentity from identify_file(), src is left alone\n"
     "unless it is still that file, unchanged: work that may run twice\n"
     "takes effect once.\n\n"
     "Raises an OSError subclass where a file cannot be opened, read or\n"
     "written, chosen by the system's error as Python's own calls do\n"
     "(FileNotFoundError, PermissionError, IsADirectoryError ...), with\n"
     "errno, strerror and filename, the library's status name as status\n"
     "(such as 'VORLAMINT_CANNOT_OPEN_INPUT') and, where a result was kept\n"
     "after a failed write into the output, its path as kept (else None);\n"
     "AlreadyChangedError where src no longer matches expected;\n"
     "MemoryError where held bytes fit neither in memory nor in a\n"
     "temporary file."},
    {"compact_files", (PyCFunction)(void (*)(void))compact_files,
     METH_VARARGS | METH_KEYWORDS,
     "compact_files(pairs, /, *, keep_page=False)\n--\n\n"
     "Compacts many files in one call, each as compact_file() would and\n"
     "many times faster for small files: the results are written a batch\n"
     "at a time, flushed together and renamed into place.\n\n"
     "pairs is an iterable of paths (each compacted in place), of\n"
     "(src, dst) tuples, dst None for in place, or of (src, dst, expected)\n"
     "tuples, expected a FileIdentity or None as compact_file() takes it;\n"
     "one path given as pairs raises TypeError. Returns a list with one\n"
     "entry per item: None where the file was done, else the exception\n"
     "compact_file() would raise, not raised. An output named twice is\n"
     "written once. keep_page as compact() takes it."},
    {"identify_file", identify_file, METH_O,
     "identify_file(path, /)\n--\n\n"
     "The FileIdentity of the file at path (links followed): its device,\n"
     "inode, size and change time, to give compact_file() or\n"
     "compact_files() as expected. Raises an OSError subclass as\n"
     "compact_file() does where the file cannot be had."},
    {NULL, NULL, 0, NULL}};

static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "vorlamint._vorlamint",
    "The library's C interface, for the vorlamint package.",
    -1,
    functions,
    NULL,
    NULL,
    NULL,
    NULL};

/* The names of the kernels this processor runs, fastest (the one in use)
 * first. */
static PyObject* kernel_names(void) {
  vorlamint_kernel kernels[16];
  size_t count = vorlamint_supported_kernels(kernels, 16);
  if (count > 16) count = 16;
  PyObject* names = PyTuple_New((Py_ssize_t)count);
  for (size_t i = 0; names != NULL && i < count; ++i) {
    PyObject* name = PyUnicode_FromString(vorlamint_kernel_name(kernels[i]));
    if (name == NULL || PyTuple_SetItem(names, (Py_ssize_t)i, name) != 0) {
      Py_CLEAR(names);
    }
  }
  return names;
}

PyMODINIT_FUNC PyInit__vorlamint(void) {
  PyObject* module = PyModule_Create(&module_def);
  if (module == NULL) return NULL;
  PyObject* kernels = kernel_names();
  if (compactor_type == NULL) {
    compactor_type = (PyTypeObject*)PyType_FromSpec(&compactor_spec);
  }
  if (identity_type == NULL) {
    identity_type = PyStructSequence_NewType(&identity_desc);
  }
  if (already_changed_error == NULL) {
    already_changed_error = PyErr_NewExceptionWithDoc(
        "vorlamint.AlreadyChangedError",
        "A file left alone: it is no longer the file that the expected\n"
        "FileIdentity describes (it was replaced or changed since).",
        PyExc_OSError, NULL);
  }
  if (kernels == NULL || compactor_type == NULL || identity_type == NULL ||
      already_changed_error == NULL ||
      PyModule_AddObjectRef(module, "Compactor", (PyObject*)compactor_type) !=
          0 ||
      PyModule_AddObjectRef(module, "FileIdentity", (PyObject*)identity_type) !=
          0 ||
      PyModule_AddObjectRef(module, "AlreadyChangedError",
                            already_changed_error) != 0 ||
      PyModule_AddStringConstant(module, "__version__", vorlamint_version()) !=
          0 ||
      PyModule_AddObjectRef(module, "kernels", kernels) != 0 ||
      PyModule_AddObjectRef(module, "kernel", PyTuple_GetItem(kernels, 0)) !=
          0) {
    Py_XDECREF(kernels);
    Py_DECREF(module);
    return NULL;
  }
  Py_DECREF(kernels);
  return module;
}
