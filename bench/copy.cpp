// The floor: a plain streaming copy in 256 KiB chunks. copy IN OUT
#include <fcntl.h>
#include <unistd.h>

#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int in = open(argv[1], O_RDONLY);
  // Opening OUT with O_TRUNC empties it before the first read.
  const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || out < 0) return 1;
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0) return 1;
    if (n == 0) break;
    // write may take fewer bytes than asked, so this resumes at done until all n are out.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w =
          write(out, buffer.data() + done, static_cast<size_t>(n - done));
      if (w <= 0) return 1;
      done += w;
    }
  }
  // close can still report a failed write.
  return close(out) == 0 ? 0 : 1;
}
