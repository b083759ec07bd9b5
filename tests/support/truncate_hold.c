// Preloaded into the program by a window test: the first ftruncate of the
// file VEL_HOLD_FILE (by its device and inode), the cut that ends a write in
// place once the new bytes are in, waits before it cuts. It makes the file
// VEL_HOLD_HELD, then waits for a byte through the FIFO VEL_HOLD_RELEASE,
// and cuts only then.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int held = 0;

static void hold_if_asked(int fd) {
    const char* file = getenv("VEL_HOLD_FILE");
    const char* marker = getenv("VEL_HOLD_HELD");
    const char* release = getenv("VEL_HOLD_RELEASE");
    struct stat open_file, named;
    if (!file || !marker || !release || fstat(fd, &open_file) != 0 || stat(file, &named) != 0 ||
        open_file.st_dev != named.st_dev || open_file.st_ino != named.st_ino)
        return;
    if (__atomic_exchange_n(&held, 1, __ATOMIC_SEQ_CST)) return;
    int m = open(marker, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (m >= 0) close(m);
    int fifo = open(release, O_RDONLY | O_CLOEXEC);
    if (fifo < 0) return;
    char byte;
    while (read(fifo, &byte, 1) < 0 && errno == EINTR) {
    }
    close(fifo);
}

int ftruncate(int fd, off_t length) {
    typedef int (*Fn)(int, off_t);
    static Fn real = NULL;
    if (!real) real = (Fn)dlsym(RTLD_NEXT, "ftruncate");
    hold_if_asked(fd);
    return real(fd, length);
}

int ftruncate64(int fd, off64_t length) {
    typedef int (*Fn)(int, off64_t);
    static Fn real = NULL;
    if (!real) real = (Fn)dlsym(RTLD_NEXT, "ftruncate64");
    hold_if_asked(fd);
    return real(fd, length);
}
