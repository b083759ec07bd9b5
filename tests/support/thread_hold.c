// Preloaded into the program by a window test: while the file named by
// VEL_HOLD_THREADS exists, every thread the program starts through
// std::thread (its jobs: a layout, a save, an atlas build) waits before it
// runs, and a byte is added to the file's name with ".held" after it, so
// that the test knows how many wait; each of those adds a byte to ".ran"
// once it has run (a job's result is then handed to the window). When the
// file holds a number n, only threads started while ".held" has fewer than
// n bytes wait; the others run at once (so that a layout waits and the
// saves after it do not). The threads the libraries start themselves (the
// GL's) are left alone.
//
// While the file named by VEL_HOLD_LOOP exists, the window's loop waits
// before it takes the display's events, between two frames, and the file
// with ".held" after its name is made: what comes meanwhile (input, a
// job's result) reaches the next frame all at once. When the file with
// ".press" after its name exists as the hold ends, the loop goes on only
// once a button press has reached the window from the display (the
// display may hand it over a little after the tool that sent it is done),
// and that file is removed.
//
// Without the variables it changes nothing.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

typedef int (*CreateFn)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static char hold_path[4096];
static char held_path[4096 + 8];
static char ran_path[4096 + 8];
static char loop_path[4096];
static char loop_held_path[4096 + 8];
static char loop_press_path[4096 + 8];

__attribute__((constructor)) static void read_hold_paths(void) {
    const char* p = getenv("VEL_HOLD_THREADS");
    if (p && *p && strlen(p) < sizeof hold_path) {
        strcpy(hold_path, p);
        snprintf(held_path, sizeof held_path, "%s.held", hold_path);
        snprintf(ran_path, sizeof ran_path, "%s.ran", hold_path);
    }
    const char* l = getenv("VEL_HOLD_LOOP");
    if (l && *l && strlen(l) < sizeof loop_path) {
        strcpy(loop_path, l);
        snprintf(loop_held_path, sizeof loop_held_path, "%s.held", loop_path);
        snprintf(loop_press_path, sizeof loop_press_path, "%s.press", loop_path);
    }
}

// Adds a byte to the file, made if need be.
static void add_byte(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ssize_t n = write(fd, "x", 1);
    (void)n;
    close(fd);
}

// Waits while the file is there.
static void wait_while(const char* path) {
    const struct timespec pause = {0, 5 * 1000 * 1000};
    while (access(path, F_OK) == 0) nanosleep(&pause, NULL);
}

struct Start {
    void* (*routine)(void*);
    void* arg;
    int held;
};

// The number the hold file holds, or -1 when it holds none.
static long hold_limit(void) {
    char text[32] = {0};
    int fd = open(hold_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    char* end = NULL;
    long limit = strtol(text, &end, 10);
    return end == text ? -1 : limit;
}

// The bytes of the file, 0 when it is not there.
static long file_bytes(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? (long)st.st_size : 0;
}

// Whether a thread starting now waits, counted among the held when it does.
static int take_hold(void) {
    static pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);
    int held = 0;
    if (access(hold_path, F_OK) == 0) {
        const long limit = hold_limit();
        held = limit < 0 || file_bytes(held_path) < limit;
        if (held) add_byte(held_path);
    }
    pthread_mutex_unlock(&mutex);
    return held;
}

static void* held_start(void* p) {
    struct Start start = *(struct Start*)p;
    free(p);
    if (!start.held) return start.routine(start.arg);
    wait_while(hold_path);
    void* result = start.routine(start.arg);
    add_byte(ran_path);
    return result;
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
    // Decided here, by the thread that starts it: of two threads started one
    // after the other, the first is the one held, whichever runs first.
    start->held = take_hold();
    int r = real(thread, attr, held_start, start);
    if (r != 0) free(start);
    return r;
}

// Marks a button press among the events it is shown, and takes none.
static Bool note_press(Display* display, XEvent* event, XPointer seen) {
    (void)display;
    if (event->type == ButtonPress) *(int*)seen = 1;
    return False;
}

// Waits, 60 s at most, until the window's display connection holds a
// button press, read from the display and left there for the loop.
static void wait_for_press(void) {
    typedef Display* (*DisplayFn)(void);
    typedef Bool (*CheckFn)(Display*, XEvent*, Bool (*)(Display*, XEvent*, XPointer), XPointer);
    DisplayFn display_of = (DisplayFn)dlsym(RTLD_DEFAULT, "glfwGetX11Display");
    CheckFn check = (CheckFn)dlsym(RTLD_DEFAULT, "XCheckIfEvent");
    Display* display = display_of ? display_of() : NULL;
    if (!display || !check) return;
    const struct timespec pause = {0, 5 * 1000 * 1000};
    for (int i = 0; i < 12000; ++i) {
        int seen = 0;
        XEvent event;
        check(display, &event, note_press, (XPointer)&seen);
        if (seen) return;
        nanosleep(&pause, NULL);
    }
}

// The loop's three ways of taking the display's events.
static void hold_loop(void) {
    if (!loop_path[0] || access(loop_path, F_OK) != 0) return;
    int fd = open(loop_held_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    wait_while(loop_path);
    if (access(loop_press_path, F_OK) == 0) {
        wait_for_press();
        unlink(loop_press_path);
    }
}

void glfwPollEvents(void) {
    static void (*real)(void) = NULL;
    if (!real) real = (void (*)(void))dlsym(RTLD_NEXT, "glfwPollEvents");
    hold_loop();
    real();
}

void glfwWaitEvents(void) {
    static void (*real)(void) = NULL;
    if (!real) real = (void (*)(void))dlsym(RTLD_NEXT, "glfwWaitEvents");
    hold_loop();
    real();
}

void glfwWaitEventsTimeout(double timeout) {
    static void (*real)(double) = NULL;
    if (!real) real = (void (*)(double))dlsym(RTLD_NEXT, "glfwWaitEventsTimeout");
    hold_loop();
    real(timeout);
}
