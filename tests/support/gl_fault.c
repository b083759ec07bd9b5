// Preloaded into the program by a window test: the GL refuses the storage
// of the first VEL_GL_FAIL_TEXTURES textures made without pixels (the
// window's atlas textures), as a GL out of memory does, and glGetError says
// so once. Stands in only for the entry points the program calls directly.
#define _GNU_SOURCE
#include <GL/gl.h>
#include <dlfcn.h>
#include <stdlib.h>

static int refusals_left = -1;
static GLenum pending = GL_NO_ERROR;

void glTexImage2D(GLenum target, GLint level, GLint internal_format, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
    typedef void (*Fn)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    static Fn real = NULL;
    if (!real) real = (Fn)dlsym(RTLD_NEXT, "glTexImage2D");
    if (refusals_left < 0) {
        const char* n = getenv("VEL_GL_FAIL_TEXTURES");
        refusals_left = n ? atoi(n) : 0;
    }
    if (!pixels && refusals_left > 0) {
        --refusals_left;
        pending = GL_OUT_OF_MEMORY;
        return;
    }
    real(target, level, internal_format, width, height, border, format, type, pixels);
}

GLenum glGetError(void) {
    typedef GLenum (*Fn)(void);
    static Fn real = NULL;
    if (!real) real = (Fn)dlsym(RTLD_NEXT, "glGetError");
    if (pending != GL_NO_ERROR) {
        const GLenum e = pending;
        pending = GL_NO_ERROR;
        return e;
    }
    return real();
}
