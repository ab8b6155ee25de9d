// The OpenGL calls that make or replace display lists, buffer objects and textures go through
// this table, so that what is compiled, replayed, uploaded and deleted can be watched (tests count the calls
// by putting their own functions in the slots and forwarding). Extension functions are looked
// up once for each back end, through it; the slots then follow the back end of the context made
// current (a function a test put in a slot stays). A missing one leaves its slot null, is
// reported once on standard error, and the feature that needs it stays off: callers test the
// slot, never call through null.
#pragma once

#include <GL/gl.h>

#include <cstddef>

struct KTglDispatch {
    GLuint (*GenLists)(GLsizei range);
    void (*NewList)(GLuint list, GLenum mode);
    void (*EndList)();
    void (*CallList)(GLuint list);
    void (*DeleteLists)(GLuint list, GLsizei range);
    GLboolean (*IsList)(GLuint list);
    void (*GenTextures)(GLsizei n, GLuint* textures);
    void (*DeleteTextures)(GLsizei n, const GLuint* textures);
    void (*BindTexture)(GLenum target, GLuint texture);
    GLboolean (*IsTexture)(GLuint texture);
    void (*TexImage2D)(GLenum target, GLint level, GLint internal_format, GLsizei width,
                       GLsizei height, GLint border, GLenum format, GLenum type,
                       const void* pixels);
    // glTexImage3D (GL_EXT_texture3D); null until KTgl_load_extensions finds it.
    void (*TexImage3D)(GLenum target, GLint level, GLint internal_format, GLsizei width,
                       GLsizei height, GLsizei depth, GLint border, GLenum format, GLenum type,
                       const void* pixels);
    void (*DrawElements)(GLenum mode, GLsizei count, GLenum type, const void* indices);
    // Buffer objects (OpenGL 1.5): null until KTgl_load_extensions finds them, and all null
    // unless every one of them is found.
    void (*GenBuffers)(GLsizei n, GLuint* buffers);
    void (*DeleteBuffers)(GLsizei n, const GLuint* buffers);
    void (*BindBuffer)(GLenum target, GLuint buffer);
    void (*BufferData)(GLenum target, std::ptrdiff_t size, const void* data, GLenum usage);
    void* (*MapBuffer)(GLenum target, GLenum access);
    GLboolean (*UnmapBuffer)(GLenum target);
};

// Whether the table has the buffer-object calls.
inline bool KTgl_has_buffers(const KTglDispatch& t) {
    return t.GenBuffers && t.DeleteBuffers && t.BindBuffer && t.BufferData && t.MapBuffer &&
           t.UnmapBuffer;
}

extern KTglDispatch KTgl;

// Looks the extension functions up through the current context's back end (needs a current
// context; later calls for the same back end do nothing) and reports each missing one once.
// Returns 1 when glTexImage3D was found, else 0.
int KTgl_load_extensions();

// Puts the library's own functions back in every slot (tests that replaced some).
void KTgl_reset_dispatch();
