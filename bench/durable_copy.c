/* The floor of a safe rewrite in plain C, with nothing but libc: as
 * durable_copy.cpp (a temporary file beside OUT, the first BYTES bytes of
 * IN written to it, a flush, a rename over OUT, a flush of the folder),
 * without the C++ runtime that program loads and starts.
 *   durable_copy_c IN OUT [BYTES] */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  static char buffer[256 * 1024];
  char temp[4096];
  char folder[4096];
  if (argc < 3) return 2;
  unsigned long long left = argc > 3 ? strtoull(argv[3], NULL, 10) : ~0ull;
  if (snprintf(temp, sizeof temp, "%s.tmp", argv[2]) >= (int)sizeof temp)
    return 1;
  const char* slash = strrchr(argv[2], '/');
  if (slash == NULL) {
    strcpy(folder, ".");
  } else {
    const size_t n = (size_t)(slash - argv[2]) + 1;
    if (n >= sizeof folder) return 1;
    memcpy(folder, argv[2], n);
    folder[n] = '\0';
  }
  const int in = open(argv[1], O_RDONLY);
  const int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || fd < 0) return 1;
  while (left > 0) {
    const ssize_t n =
        read(in, buffer, left < sizeof buffer ? left : sizeof buffer);
    if (n < 0) return 1;
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(fd, buffer + done, (size_t)(n - done));
      if (w <= 0) return 1;
      done += w;
    }
    left -= (unsigned long long)n;
  }
  if (fsync(fd) != 0 || close(fd) != 0 || rename(temp, argv[2]) != 0) return 1;
  const int dir = open(folder, O_RDONLY | O_DIRECTORY);
  if (dir < 0 || fsync(dir) != 0) return 1;
  close(dir);
  close(in);
  return 0;
}
