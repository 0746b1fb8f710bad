/* A Python interpreter that runs the code given as its argument: built
 * against another architecture's libpython, it runs the tests of a wheel
 * for that architecture under an emulator (ci.sh). */
#include <Python.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  Py_Initialize();
  const int failed = PyRun_SimpleString(argv[1]);
  if (Py_FinalizeEx() < 0) return 120;
  return failed ? 1 : 0;
}
