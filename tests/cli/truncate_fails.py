"""Runs the command in argv[1:] with a seccomp filter under which every
ftruncate fails (EIO): for the tests of a copy that fails at its end.
"""
import ctypes, errno, os, platform, struct, sys
arch, number = {"x86_64": (0xC000003E, 77),
                "aarch64": (0xC00000B7, 46)}[platform.machine()]
def op(code, k, yes=0, no=0):
    return struct.pack("HBBI", code, yes, no, k)
code = b"".join([
    op(0x20, 4), op(0x15, arch, 0, 3),       # the architecture
    op(0x20, 0), op(0x15, number, 0, 1),     # the system call
    op(0x06, 0x00050000 | errno.EIO),        # fails with EIO
    op(0x06, 0x7FFF0000),                    # any other is allowed
])
class Program(ctypes.Structure):
    _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_char_p)]
program = Program(len(code) // 8, code)
libc = ctypes.CDLL(None, use_errno=True)
PR_SET_NO_NEW_PRIVS, PR_SET_SECCOMP, SECCOMP_MODE_FILTER = 38, 22, 2
if (libc.prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 or
        libc.prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER,
                   ctypes.byref(program), 0, 0) != 0):
    sys.exit("no seccomp: " + os.strerror(ctypes.get_errno()))
os.execvp(sys.argv[1], sys.argv[1:])
