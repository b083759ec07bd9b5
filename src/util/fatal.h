// A programming error: the program stops with a message on standard error,
// whatever thread finds it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace vel {

[[noreturn]] inline void fatal(const char* what) {
    std::fprintf(stderr, "velmorandist: internal error: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

}  // namespace vel
