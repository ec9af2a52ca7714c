/* Makes one chosen file call of the writers fail, for the tests of what a
 * failed write leaves behind. Built by the test and loaded into a child R
 * process with LD_PRELOAD (Linux and glibc only), it stands in front of the
 * C library's calls below and passes each one on, except that while armed it
 * counts the calls on files under one directory (by path, or by what
 * /proc/self/fd says an open descriptor names), and makes the nth call of
 * the armed kind fail with the armed errno, once. The R code arms it and
 * reads the counts through .C():
 *   fault_shim_arm(dir, call, nth, errno_name, no_temp): counts from zero;
 *     `call` "" fails nothing; the errno name "SHORT" makes a write or read
 *     take half the bytes asked for instead, as a call may, and "FULL" a
 *     write take half and the next one fail with ENOSPC; `no_temp` 1
 *     makes every temporary file
 *     (mkostemp) under the directory fail with EACCES, as in a directory the
 *     user may not add to.
 *   fault_shim_disarm(fired): stops counting; whether the fault was made.
 *   fault_shim_count(call, count): the calls of that kind counted, or -1
 *     for a name the shim does not know. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

enum call_id {
  CALL_OPEN, CALL_MKOSTEMP, CALL_WRITE, CALL_PWRITE, CALL_PREAD, CALL_FSYNC, CALL_FDATASYNC,
  CALL_FTRUNCATE, CALL_FALLOCATE, CALL_RENAME, CALL_FCHOWN, CALL_FCHMOD, CALL_FLOCK, CALL_CLOSE,
  CALL_KINDS
};

static const char *call_names[CALL_KINDS] = {
  "open", "mkostemp", "write", "pwrite", "pread", "fsync", "fdatasync",
  "ftruncate", "fallocate", "rename", "fchown", "fchmod", "flock", "close"
};

static struct {
  int armed;
  char dir[4096];
  size_t dir_length;
  int call;     /* the kind to fail, -1 for none */
  long nth;
  int error;
  int no_temp;
  int fired;
  int cut;      /* the call being passed on is the one to cut short */
  long counts[CALL_KINDS];
} shim = {0, "", 0, -1, 0, 0, 0, 0, 0, {0}};

static int call_of(const char *name) {
  for (int i = 0; i < CALL_KINDS; i++)
    if (strcmp(name, call_names[i]) == 0) return i;
  return -1;
}

/* Not errnos: the call takes part of its bytes (SHORT), or does so and the
 * next call of its kind fails with ENOSPC, as when a disk fills (FULL). */
#define SHORT (-1)
#define FULL (-2)

static int error_of(const char *name) {
  static const struct { const char *name; int value; } errors[] = {
    {"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EINTR", EINTR}, {"EPERM", EPERM},
    {"EACCES", EACCES}, {"ENOLCK", ENOLCK}, {"EOPNOTSUPP", EOPNOTSUPP}, {"EDQUOT", EDQUOT}};
  if (strcmp(name, "SHORT") == 0) return SHORT;
  if (strcmp(name, "FULL") == 0) return FULL;
  for (size_t i = 0; i < sizeof errors / sizeof errors[0]; i++)
    if (strcmp(name, errors[i].name) == 0) return errors[i].value;
  return EIO;
}

static int under_dir(const char *path) {
  return shim.armed && path != NULL && strncmp(path, shim.dir, shim.dir_length) == 0 &&
         path[shim.dir_length] == '/';
}

static int fd_under_dir(int fd) {
  if (!shim.armed || fd < 0) return 0;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, target, sizeof target - 1);
  if (n < 0) return 0;
  target[n] = '\0';
  return under_dir(target);
}

/* Counts a call of kind `call` on a file under the directory; 1, with errno
 * set, when it is the one to fail. */
static int fails(int call) {
  shim.counts[call]++;
  if (call != shim.call) return 0;
  const long n = shim.counts[call];
  if (n == shim.nth) {
    shim.fired = 1;
    if (shim.error == SHORT || shim.error == FULL) {
      shim.cut = 1;
      return 0;
    }
    errno = shim.error;
    return 1;
  }
  if (n == shim.nth + 1 && shim.error == FULL) {
    errno = ENOSPC;
    return 1;
  }
  return 0;
}

/* The count a read or write passes on, just after fails(): half of `n`
 * when it is the one to cut short. */
static size_t asked(size_t n) {
  if (!shim.cut) return n;
  shim.cut = 0;
  return n > 1 ? n / 2 : n;
}

/* The C library's own `name`, looked up once. */
#define REAL(name) \
  static __typeof__(name) *real_##name; \
  if (real_##name == NULL) real_##name = (__typeof__(name) *)dlsym(RTLD_NEXT, #name)

void fault_shim_arm(char **dir, char **call, int *nth, char **error, int *no_temp) {
  snprintf(shim.dir, sizeof shim.dir, "%s", dir[0]);
  shim.dir_length = strlen(shim.dir);
  shim.call = call_of(call[0]);
  shim.nth = *nth;
  shim.error = error_of(error[0]);
  shim.no_temp = *no_temp;
  shim.fired = 0;
  shim.cut = 0;
  memset(shim.counts, 0, sizeof shim.counts);
  shim.armed = 1;
}

void fault_shim_disarm(int *fired) {
  shim.armed = 0;
  *fired = shim.fired;
}

void fault_shim_count(char **call, int *count) {
  const int id = call_of(call[0]);
  *count = id < 0 ? -1 : (int)shim.counts[id];
}

static int open_with(const char *name, const char *path, int flags, mode_t mode) {
  if (under_dir(path) && fails(CALL_OPEN)) return -1;
  typedef int (*open_type)(const char *, int, ...);
  static open_type real_open, real_open64;
  open_type *real = strcmp(name, "open") == 0 ? &real_open : &real_open64;
  if (*real == NULL) *real = (open_type)dlsym(RTLD_NEXT, name);
  return (*real)(path, flags, mode);
}

int open(const char *path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  return open_with("open", path, flags, mode);
}

int open64(const char *path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = (mode_t)va_arg(args, int);
    va_end(args);
  }
  return open_with("open64", path, flags, mode);
}

int mkostemp(char *template, int flags) {
  if (under_dir(template)) {
    if (shim.no_temp) {
      errno = EACCES;
      return -1;
    }
    if (fails(CALL_MKOSTEMP)) return -1;
  }
  REAL(mkostemp);
  return real_mkostemp(template, flags);
}

ssize_t write(int fd, const void *bytes, size_t n) {
  if (fd_under_dir(fd) && fails(CALL_WRITE)) return -1;
  REAL(write);
  return real_write(fd, bytes, asked(n));
}

ssize_t pwrite(int fd, const void *bytes, size_t n, off_t offset) {
  if (fd_under_dir(fd) && fails(CALL_PWRITE)) return -1;
  REAL(pwrite);
  return real_pwrite(fd, bytes, asked(n), offset);
}

ssize_t pwrite64(int fd, const void *bytes, size_t n, off64_t offset) {
  if (fd_under_dir(fd) && fails(CALL_PWRITE)) return -1;
  REAL(pwrite64);
  return real_pwrite64(fd, bytes, asked(n), offset);
}

ssize_t pread(int fd, void *into, size_t n, off_t offset) {
  if (fd_under_dir(fd) && fails(CALL_PREAD)) return -1;
  REAL(pread);
  return real_pread(fd, into, asked(n), offset);
}

ssize_t pread64(int fd, void *into, size_t n, off64_t offset) {
  if (fd_under_dir(fd) && fails(CALL_PREAD)) return -1;
  REAL(pread64);
  return real_pread64(fd, into, asked(n), offset);
}

int fsync(int fd) {
  if (fd_under_dir(fd) && fails(CALL_FSYNC)) return -1;
  REAL(fsync);
  return real_fsync(fd);
}

int fdatasync(int fd) {
  if (fd_under_dir(fd) && fails(CALL_FDATASYNC)) return -1;
  REAL(fdatasync);
  return real_fdatasync(fd);
}

int ftruncate(int fd, off_t size) {
  if (fd_under_dir(fd) && fails(CALL_FTRUNCATE)) return -1;
  REAL(ftruncate);
  return real_ftruncate(fd, size);
}

int ftruncate64(int fd, off64_t size) {
  if (fd_under_dir(fd) && fails(CALL_FTRUNCATE)) return -1;
  REAL(ftruncate64);
  return real_ftruncate64(fd, size);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (fd_under_dir(fd) && fails(CALL_FALLOCATE)) return -1;
  REAL(fallocate);
  return real_fallocate(fd, mode, offset, length);
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
  if (fd_under_dir(fd) && fails(CALL_FALLOCATE)) return -1;
  REAL(fallocate64);
  return real_fallocate64(fd, mode, offset, length);
}

int rename(const char *from, const char *to) {
  if ((under_dir(from) || under_dir(to)) && fails(CALL_RENAME)) return -1;
  REAL(rename);
  return real_rename(from, to);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (fd_under_dir(fd) && fails(CALL_FCHOWN)) return -1;
  REAL(fchown);
  return real_fchown(fd, owner, group);
}

int fchmod(int fd, mode_t mode) {
  if (fd_under_dir(fd) && fails(CALL_FCHMOD)) return -1;
  REAL(fchmod);
  return real_fchmod(fd, mode);
}

int flock(int fd, int operation) {
  if (fd_under_dir(fd) && fails(CALL_FLOCK)) return -1;
  REAL(flock);
  return real_flock(fd, operation);
}

/* A failed close() still closes the descriptor, as Linux's does. */
int close(int fd) {
  REAL(close);
  if (fd_under_dir(fd) && fails(CALL_CLOSE)) {
    const int error = errno;
    real_close(fd);
    errno = error;
    return -1;
  }
  return real_close(fd);
}
