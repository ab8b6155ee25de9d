// What the strip, line and glyph drawing sends, read back through OpenGL's feedback mode:
// every point, line and polygon after transformation, with its window coordinates, colour
// and texture coordinates, so that tests see the triangles, their colours and their count
// where pixels would not tell them apart. Mesa's software driver keeps buffers for feedback
// that it never frees: gl_surf_feedback_test.cpp tells the leak checker so.
#pragma once

#include <GL/gl.h>

#include <array>
#include <cstring>
#include <vector>

#include "src/gd/scene/gd_geom.h"

struct SurfVertex {
    float x, y, z;     // window coordinates (z 0..1)
    float r, g, b, a;  // colour as lit
    float s, t;        // texture coordinates
};

struct SurfPrim {
    GLenum token;  // GL_POINT_TOKEN, GL_LINE_TOKEN, GL_LINE_RESET_TOKEN, GL_POLYGON_TOKEN
    std::vector<SurfVertex> v;
};

class SurfFeedback {
public:
    explicit SurfFeedback(size_t capacity = size_t{1} << 22) : buf_(capacity) {
        glFeedbackBuffer(static_cast<GLsizei>(buf_.size()), GL_3D_COLOR_TEXTURE, buf_.data());
        glRenderMode(GL_FEEDBACK);
    }
    ~SurfFeedback() {
        if (!done_) finish();
    }
    SurfFeedback(const SurfFeedback&) = delete;
    SurfFeedback& operator=(const SurfFeedback&) = delete;

    // Ends feedback and parses what came back.
    std::vector<SurfPrim> finish() {
        const GLint n = glRenderMode(GL_RENDER);
        done_ = true;
        std::vector<SurfPrim> out;
        if (n < 0) return out;  // overflow: an empty result fails the test that needs it
        size_t i = 0;
        auto vertex = [&] {
            SurfVertex v{};
            v.x = buf_[i], v.y = buf_[i + 1], v.z = buf_[i + 2];
            v.r = buf_[i + 3], v.g = buf_[i + 4], v.b = buf_[i + 5], v.a = buf_[i + 6];
            v.s = buf_[i + 7], v.t = buf_[i + 8];
            i += 11;
            return v;
        };
        while (i < static_cast<size_t>(n)) {
            const GLenum token = static_cast<GLenum>(buf_[i++]);
            SurfPrim p{token, {}};
            int count = 0;
            if (token == GL_POINT_TOKEN || token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
                token == GL_COPY_PIXEL_TOKEN)
                count = 1;
            else if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN)
                count = 2;
            else if (token == GL_POLYGON_TOKEN)
                count = static_cast<int>(buf_[i++]);
            else if (token == GL_PASS_THROUGH_TOKEN) {
                ++i;
                continue;
            }
            for (int k = 0; k < count; ++k) p.v.push_back(vertex());
            out.push_back(std::move(p));
        }
        return out;
    }

private:
    std::vector<GLfloat> buf_;
    bool done_ = false;
};

inline int surf_count(const std::vector<SurfPrim>& prims, GLenum token) {
    int n = 0;
    for (const SurfPrim& p : prims) n += p.token == token;
    return n;
}
// Line segments of either token (the driver chooses where the stipple restarts).
inline int surf_lines(const std::vector<SurfPrim>& prims) {
    return surf_count(prims, GL_LINE_TOKEN) + surf_count(prims, GL_LINE_RESET_TOKEN);
}

// A record over the test's own arrays (the record never owns them).
struct SurfRecord {
    GDgeom g;
    explicit SurfRecord(int type, int nspace = 3) {
        std::memset(static_cast<void*>(&g), 0, sizeof g);
        g.type = type;
        g.nspace = nspace;
        std::strcpy(g.name, "surf_object");
    }
    SurfRecord& verts(std::vector<float>& v) {
        g.verts.data = v.data();
        g.nverts = static_cast<int64_t>(v.size()) / g.nspace;
        return *this;
    }
};
