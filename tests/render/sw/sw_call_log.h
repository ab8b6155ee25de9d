// A log of the calls the primitives and the clipper make into the rasteriser and the drawing
// services. The test binary is linked with --wrap for those routines (tests/CMakeLists.txt):
// every wrapper records the call while a SwCallLog is alive and always passes it on to the
// real routine, so other tests see no difference.
//
// While a log is alive and `own_clip_codes` is set, the 3D clip codes are computed here by the
// documented rule (bit i of mask p when vertex i lies beyond plane p) instead of by the
// rasteriser, so that batch routing can be checked on its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SwCall {
    std::string fn;
    int count = 0;
    std::vector<float> verts;    // object-space, 3 per vertex (empty when none were passed)
    std::vector<float> hverts;   // clip-space, 4 per vertex (2D: normalised xy, 2 per vertex)
    std::vector<int16_t> pixels; // 2D pixel points
    std::vector<float> normals, facet_colours, vertex_colours, facet_alphas, vertex_alphas;
    std::vector<float> segment_colours, tex2, tex3;
    bool has_normals = false, has_facet_colours = false, has_vertex_colours = false;
    bool has_facet_alphas = false, has_vertex_alphas = false, has_segment_colours = false;
    bool has_tex2 = false, has_tex3 = false;
    int step = 0, mode = 0, orientation = 0;
    std::vector<uint32_t> masks;
    float colour[3] = {0, 0, 0};  // the state's current colour at the call
    float depth_offset = 0;
};

struct SwCallLog {
    std::vector<SwCall> calls;
    bool own_clip_codes = true;
    SwCallLog();
    ~SwCallLog();
    SwCallLog(const SwCallLog&) = delete;
    SwCallLog& operator=(const SwCallLog&) = delete;
    std::vector<const SwCall*> of(const std::string& fn) const {
        std::vector<const SwCall*> out;
        for (const SwCall& c : calls)
            if (c.fn == fn) out.push_back(&c);
        return out;
    }
    // The names of the calls in order.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const SwCall& c : calls) out.push_back(c.fn);
        return out;
    }
};
