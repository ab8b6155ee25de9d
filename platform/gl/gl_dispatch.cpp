#include "platform/gl/gl_dispatch.h"

#include <cstdio>

#include "platform/gl/gl_context.h"

namespace {

KTglDispatch library_table() {
    KTglDispatch t{};
    t.GenLists = glGenLists;
    t.NewList = glNewList;
    t.EndList = glEndList;
    t.CallList = glCallList;
    t.DeleteLists = glDeleteLists;
    t.IsList = glIsList;
    t.GenTextures = glGenTextures;
    t.DeleteTextures = glDeleteTextures;
    t.BindTexture = glBindTexture;
    t.IsTexture = glIsTexture;
    t.TexImage2D = glTexImage2D;
    t.TexImage3D = nullptr;
    t.DrawElements = glDrawElements;
    return t;
}

int g_loaded = 0;
decltype(KTglDispatch::TexImage3D) g_tex_image_3d = nullptr;

}  // namespace

KTglDispatch KTgl = library_table();

int KTgl_load_extensions() {
    if (!g_loaded) {
        g_loaded = 1;
        g_tex_image_3d = reinterpret_cast<decltype(KTglDispatch::TexImage3D)>(
            KTgl_proc_address("glTexImage3D"));
        if (!g_tex_image_3d)
            g_tex_image_3d = reinterpret_cast<decltype(KTglDispatch::TexImage3D)>(
                KTgl_proc_address("glTexImage3DEXT"));
        if (!g_tex_image_3d)
            std::fprintf(stderr,
                         "keltrova: OpenGL has no glTexImage3D: 3D textures are turned off\n");
        KTgl.TexImage3D = g_tex_image_3d;
    }
    return g_tex_image_3d ? 1 : 0;
}

void KTgl_reset_dispatch() {
    KTgl = library_table();
    KTgl.TexImage3D = g_tex_image_3d;
}
