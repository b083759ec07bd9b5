// Preloaded into the program by a test: holds the program's save at one
// moment, named by VEL_HOLD_AT, so that the test can act meanwhile (move a
// log onto the output's name, put a link to it there):
//   walk   the first open of the folder VEL_HOLD_FOLDER as a folder: the
//          walk of the output's path begins there, once the program has
//          looked at the name for the last time;
//   flush  the first fsync of a regular file: the new contents are
//          complete, and the rename follows.
// It makes the file VEL_HOLD_HELD, waits for a byte through the FIFO
// VEL_HOLD_RELEASE, and goes on only then. Without the variables it
// changes nothing.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int held = 0;

static int asked_at(const char* moment) {
    const char* at = getenv("VEL_HOLD_AT");
    return at && strcmp(at, moment) == 0 && getenv("VEL_HOLD_HELD") && getenv("VEL_HOLD_RELEASE");
}

static void hold(void) {
    if (__atomic_exchange_n(&held, 1, __ATOMIC_SEQ_CST)) return;
    int m = open(getenv("VEL_HOLD_HELD"), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (m >= 0) close(m);
    int fifo = open(getenv("VEL_HOLD_RELEASE"), O_RDONLY | O_CLOEXEC);
    if (fifo < 0) return;
    char byte;
    while (read(fifo, &byte, 1) < 0 && errno == EINTR) {
    }
    close(fifo);
}

static void hold_at_folder(const char* path, int flags) {
    const char* folder = getenv("VEL_HOLD_FOLDER");
    if ((flags & O_DIRECTORY) && folder && path && strcmp(path, folder) == 0 && asked_at("walk")) hold();
}

typedef int (*OpenatFn)(int, const char*, int, ...);

// An openat of this name (openat, openat64) that holds at the folder, then
// opens as the C library's does; the mode follows the flags where they ask
// for one.
#define HELD_OPENAT(symbol)                                               \
    int symbol(int dirfd, const char* path, int flags, ...) {             \
        static OpenatFn real = NULL;                                      \
        if (!real) real = (OpenatFn)dlsym(RTLD_NEXT, #symbol);            \
        mode_t mode = 0;                                                  \
        if (flags & (O_CREAT | __O_TMPFILE)) {                            \
            va_list args;                                                 \
            va_start(args, flags);                                        \
            mode = va_arg(args, mode_t);                                  \
            va_end(args);                                                 \
        }                                                                 \
        hold_at_folder(path, flags);                                      \
        return real(dirfd, path, flags, mode);                            \
    }

HELD_OPENAT(openat)
HELD_OPENAT(openat64)

int fsync(int fd) {
    typedef int (*Fn)(int);
    static Fn real = NULL;
    if (!real) real = (Fn)dlsym(RTLD_NEXT, "fsync");
    struct stat st;
    if (asked_at("flush") && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) hold();
    return real(fd);
}
