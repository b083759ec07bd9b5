// Preloaded into the program by a window test: while the file named by
// VEL_HOLD_THREADS exists, every thread the program starts through
// std::thread (its jobs: a layout, a save, an atlas build) waits before it
// runs, and the file's name with ".held" after it is made, so that the test
// knows one waits. The threads the libraries start themselves (the GL's)
// are left alone. Without the variable it changes nothing.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef int (*CreateFn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static char hold_path[4096];
static char held_path[4096 + 8];

__attribute__((constructor)) static void read_hold_path(void) {
    const char* p = getenv("VEL_HOLD_THREADS");
    if (!p || !*p || strlen(p) >= sizeof hold_path) return;
    strcpy(hold_path, p);
    snprintf(held_path, sizeof held_path, "%s.held", hold_path);
}

struct Start {
    void* (*routine)(void*);
    void* arg;
};

static void* held_start(void* p) {
    struct Start start = *(struct Start*)p;
    free(p);
    if (access(hold_path, F_OK) == 0) {
        int fd = open(held_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
        const struct timespec pause = {0, 5 * 1000 * 1000};
        while (access(hold_path, F_OK) == 0) nanosleep(&pause, NULL);
    }
    return start.routine(start.arg);
}

// Whether the routine lies in the C++ library: the start of a std::thread.
static int from_std_thread(void* (*routine)(void*)) {
    Dl_info info;
    return dladdr((void*)routine, &info) && info.dli_fname && strstr(info.dli_fname, "libstdc++") != NULL;
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*), void* arg) {
    static CreateFn real = NULL;
    if (!real) real = (CreateFn)dlsym(RTLD_NEXT, "pthread_create");
    if (!hold_path[0] || !from_std_thread(routine)) return real(thread, attr, routine, arg);
    struct Start* start = malloc(sizeof *start);
    if (!start) return real(thread, attr, routine, arg);
    start->routine = routine;
    start->arg = arg;
    int r = real(thread, attr, held_start, start);
    if (r != 0) free(start);
    return r;
}
