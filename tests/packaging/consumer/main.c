/* Compacts standard input to standard output through the C interface, one
 * piece at a time into a small output buffer. */
#include <stdio.h>
#include <vorlamint/vorlamint.h>

int main(void) {
  vorlamint_stream* stream = NULL;
  if (vorlamint_stream_create(NULL, &stream) != VORLAMINT_OK) {
    return 1;
  }
  char in_bytes[7];
  char out_bytes[5];
  vorlamint_status status = VORLAMINT_OK;
  int more = 1;
  while (status == VORLAMINT_OK && more) {
    const size_t n = fread(in_bytes, 1, sizeof in_bytes, stdin);
    more = n > 0;
    vorlamint_in_buffer in = {in_bytes, n, 0};
    size_t waiting = 0;
    do {
      vorlamint_out_buffer out = {out_bytes, sizeof out_bytes, 0};
      status = vorlamint_stream_compact(
          stream, &out, &in, more ? VORLAMINT_CONTINUE : VORLAMINT_END,
          &waiting);
      fwrite(out_bytes, 1, out.pos, stdout);
    } while (status == VORLAMINT_OK && (in.pos < in.size || waiting > 0));
  }
  vorlamint_stream_free(stream);
  if (status != VORLAMINT_OK) {
    fprintf(stderr, "%s\n", vorlamint_status_name(status));
    return 1;
  }
  return 0;
}
