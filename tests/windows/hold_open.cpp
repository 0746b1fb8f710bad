// Holds a file open the way an editor or a previewer does, for the tests of
// the Windows build: for reading and writing, sharing reads and writes but
// not deletion, so that the file cannot be replaced or renamed meanwhile.
//
//   hold_open FILE READY
//
// Opens FILE, which must exist, creates the file READY to say it holds it,
// and keeps holding it until its standard input ends.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    return 2;
  }
  const HANDLE held = CreateFileW(
      argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    return 3;
  }
  const HANDLE ready = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) {
    return 4;
  }
  CloseHandle(ready);
  // Held until the standard input ends, however long the test takes.
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  char byte;
  DWORD n = 0;
  while (ReadFile(in, &byte, 1, &n, nullptr) && n > 0) {
  }
  CloseHandle(held);
  return 0;
}
