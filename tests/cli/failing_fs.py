"""A file system that passes everything through to a backing folder, except
the failures its rules ask for, for the tests of a failing device.

Usage: python3 failing_fs.py BACKING MOUNTPOINT [RULE...]

It mounts BACKING on MOUNTPOINT, prints "mounted" on its standard output
once the mount is in place, and stays in the foreground until unmounted.
A RULE names a file by its path below the mount point:

  write:NAME:OFFSET  NAME takes no byte at or past OFFSET: a write that
                     reaches it writes what comes before, and fails (EIO)
                     where nothing does
  fsync:NAME         fsync of NAME fails (EIO)
  flush:NAME         the flush at every close of NAME fails (EIO), and so
                     does the close
  fallocate:NAME     fallocate of NAME fails (ENOSPC)
  rename             every rename fails (EPERM), as in a folder that
                     refuses them

While a file named .healed stands in BACKING, no rule that names a file
applies.
"""
import ctypes
import errno
import os
import sys

try:
    import fusepy as fuse  # Debian's name
except ImportError:
    import fuse

# The bindings stop short of fallocate, the last operation of libfuse 2.9:
# the table is extended up to it.
if 'fallocate' not in dict(f[:2] for f in fuse.fuse_operations._fields_):
    class fuse_operations(ctypes.Structure):
        _fields_ = fuse.fuse_operations._fields_ + [
            ('poll', ctypes.c_void_p),
            ('write_buf', ctypes.c_void_p),
            ('read_buf', ctypes.c_void_p),
            ('flock', ctypes.c_void_p),
            ('fallocate', ctypes.CFUNCTYPE(
                ctypes.c_int, ctypes.c_char_p, ctypes.c_int, fuse.c_off_t,
                fuse.c_off_t, ctypes.POINTER(fuse.fuse_file_info))),
        ]
    fuse.fuse_operations = fuse_operations

    class FUSE(fuse.FUSE):
        def fallocate(self, path, mode, offset, length, fip):
            return self.operations('fallocate', path.decode(self.encoding),
                                   mode, offset, length, fip.contents.fh)
else:
    FUSE = fuse.FUSE

libc = ctypes.CDLL(None, use_errno=True)
libc.fallocate.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_int64,
                           ctypes.c_int64]


def fail(code):
    raise fuse.FuseOSError(code)


class Failing(fuse.Operations):
    use_ns = True

    def __init__(self, backing, rules):
        self.backing = backing
        self.write_stops = {}
        self.failing = set()
        for rule in rules:
            what, _, name = rule.partition(':')
            if what == 'write':
                name, _, offset = name.rpartition(':')
                self.write_stops[name] = int(offset)
            elif what in ('fsync', 'flush', 'fallocate') and name:
                self.failing.add((what, name))
            elif rule == 'rename':
                self.failing.add(('rename', ''))
            else:
                sys.exit('unknown rule: ' + rule)

    def real(self, path):
        return os.path.join(self.backing, path.lstrip('/'))

    def healed(self):
        return os.path.exists(os.path.join(self.backing, '.healed'))

    def fails(self, what, path=''):
        name = (path or '').lstrip('/')
        return (what, name) in self.failing and not (name and self.healed())

    def init(self, path):
        print('mounted', flush=True)

    def getattr(self, path, fh=None):
        st = os.fstat(fh) if fh is not None else os.lstat(self.real(path))
        attrs = {key: getattr(st, key) for key in (
            'st_mode', 'st_ino', 'st_nlink', 'st_uid', 'st_gid', 'st_size',
            'st_blocks')}
        for key in ('st_atime', 'st_mtime', 'st_ctime'):
            attrs[key] = getattr(st, key + '_ns')
        return attrs

    def readdir(self, path, fh):
        return ['.', '..'] + os.listdir(self.real(path))

    def readlink(self, path):
        return os.readlink(self.real(path))

    def statfs(self, path):
        st = os.statvfs(self.real(path))
        return {key: getattr(st, key) for key in dir(st)
                if key.startswith('f_')}

    def mkdir(self, path, mode):
        os.mkdir(self.real(path), mode)

    def rmdir(self, path):
        os.rmdir(self.real(path))

    def unlink(self, path):
        os.unlink(self.real(path))

    def symlink(self, target, source):
        os.symlink(source, self.real(target))

    def link(self, target, source):
        os.link(self.real(source), self.real(target))

    def rename(self, old, new):
        if self.fails('rename'):
            fail(errno.EPERM)
        os.rename(self.real(old), self.real(new))

    def chmod(self, path, mode):
        os.chmod(self.real(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self.real(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self.real(path), ns=times)

    def truncate(self, path, length, fh=None):
        os.truncate(fh if fh is not None else self.real(path), length)

    def open(self, path, flags):
        # Writes come with their offsets, appending ones too.
        return os.open(self.real(path), flags & ~os.O_APPEND)

    def create(self, path, mode, fi=None):
        return os.open(self.real(path), os.O_RDWR | os.O_CREAT, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        stop = self.write_stops.get((path or '').lstrip('/'))
        if (stop is not None and offset + len(data) > stop and
                not self.healed()):
            if offset >= stop:
                fail(errno.EIO)
            data = data[:stop - offset]
        return os.pwrite(fh, data, offset)

    def fallocate(self, path, mode, offset, length, fh):
        if self.fails('fallocate', path):
            fail(errno.ENOSPC)
        if libc.fallocate(fh, mode, offset, length) != 0:
            fail(ctypes.get_errno())

    def flush(self, path, fh):
        if self.fails('flush', path):
            fail(errno.EIO)

    def fsync(self, path, datasync, fh):
        if self.fails('fsync', path):
            fail(errno.EIO)
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)


if __name__ == '__main__':
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    # Nothing is cached: what the kernel says of a file is what the backing
    # folder holds, links made on either side included. A file removed while
    # open goes at once (hard_remove), not after its last close; big_writes
    # lets writes through in pieces of 128 KiB.
    FUSE(Failing(os.path.abspath(sys.argv[1]), sys.argv[3:]), sys.argv[2],
         foreground=True, nothreads=True, use_ino=True, hard_remove=True,
         big_writes=True, default_permissions=True, fsname='failing_fs',
         attr_timeout=0, entry_timeout=0, negative_timeout=0)
