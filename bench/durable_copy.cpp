// The floor of a safe rewrite: writes the first BYTES bytes of IN (all of
// it when BYTES is missing) to a temporary file beside OUT in 256 KiB
// chunks, flushes it to disk, renames it over OUT and flushes the folder.
//   durable_copy IN OUT [BYTES]
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  unsigned long long left =
      argc > 3 ? std::strtoull(argv[3], nullptr, 10) : ~0ull;
  const std::string out = argv[2];
  const std::string temp = out + ".tmp";
  const std::string::size_type slash = out.rfind('/');
  const std::string folder =
      slash == std::string::npos ? "." : out.substr(0, slash + 1);
  const int in = open(argv[1], O_RDONLY);
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || fd < 0) return 1;
  std::vector<char> buffer(256 * 1024);
  while (left > 0) {
    const ssize_t n =
        read(in, buffer.data(), left < buffer.size() ? left : buffer.size());
    if (n < 0) return 1;
    if (n == 0) break;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w =
          write(fd, buffer.data() + done, static_cast<size_t>(n - done));
      if (w <= 0) return 1;
      done += w;
    }
    left -= static_cast<unsigned long long>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0 ||
      rename(temp.c_str(), out.c_str()) != 0)
    return 1;
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir < 0 || fsync(dir) != 0) return 1;
  close(dir);
  close(in);
  return 0;
}
