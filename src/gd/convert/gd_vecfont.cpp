// The layout of stroke text: a string measured line by line into boxes, placed by its
// alignment, and turned glyph by glyph into line segments in model space.
//
// Two matrices of the attributes carry the size, plane and orientation: the glyph matrix takes
// glyph units to model space, the extents matrix placement units (one per text height). The
// pen moves in model space. Line pitch and column pitch are 30 and 24 glyph units, 0.7998 and
// 0.63984 in placement units.
#include <cstdlib>
#include <cstring>

#include "platform/base/alloc.h"
#include "platform/base/arr.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "src/gd/convert/gd_text.h"
#include "src/gd/scene/gd_geom.h"

namespace {

// Turns a string into stroke segments in two passes that share one GDstroke_attribs.
// GDvec_measure_string runs first and leaves the line count, the box of each line and the aligned
// box of the whole text there. GDvec_draw_string then reads them: GDvec_text_start finds the first
// pen position, GDvec_justify_line shifts each line inside the block, and GDvec_draw_glyph
// advances the pen and sends its strokes to GDvec_add_segment, which grows the record's vertex
// buffer. Both passes advance the pen through GDvec_draw_glyph, so measured and drawn sizes agree.
constexpr float kLinePitch = 0.7998f;
constexpr float kHalfLine = 0.3999f;
constexpr float kColumnPitch = 0.63984f;
constexpr float kHalfColumn = 0.31992f;
constexpr char kNoBuffer[] = "can't alloc stroke text line buffer";
constexpr char kNoExtents[] = "can't allocate text line extents";

// v · m for a direction (the matrices have no translation).
void vec_times(const float v[3], const float m[4][4], float out[3]) {
    // The result is gathered in r before out is written, so out may be the same array as v.
    float r[3];
    for (int j = 0; j < 3; ++j) r[j] = v[0] * m[0][j] + v[1] * m[1][j] + v[2] * m[2][j];
    out[0] = r[0];
    out[1] = r[1];
    out[2] = r[2];
}

// The text's position, its z only when the text is not two-dimensional.
void text_origin(const GDtext* text, float out[3]) {
    out[0] = text->position[0];
    out[1] = text->position[1];
    out[2] = text->nspace == 2 ? 0.0f : text->position[2];
}

bool horizontal(int path) {
    return path == 0 || path == 2;
}

// Line step of the measuring: one line up on horizontal paths, one column on vertical ones.
void measure_step(const GDstroke_attribs* a, float out[3]) {
    // The step is positive on purpose: measuring stacks lines upward, while drawing steps down by
    // the same pitch. Only the size of the block is taken from this, so the direction does not
    // matter here.
    const float v[3] = {horizontal(a->path) ? 0.0f : kColumnPitch,
                        horizontal(a->path) ? kLinePitch : 0.0f, 0.0f};
    vec_times(v, a->extents_matrix, out);
}

// ---- line buffer ----

bool grow_buffer(GDgeom* g, int64_t room, int stride, int heap) {
    // room counts vertices and stride the floats in each. The heap flag decides only the first
    // allocation; later growth follows the owner noted in the slot, so a buffer stays with the
    // allocator that made it. The record's pointer and room change only once the new memory is
    // there.
    const int64_t floats = room * stride;
    if (!g->verts.data) {
        if (heap) {
            void* p = kt::alloc_bytes(sizeof(float) * static_cast<size_t>(floats), kNoBuffer);
            if (!p) return false;
            g->verts = {p, nullptr, GD_OWNER_HEAP};
        } else {
            void* p = kt::alloc_retry(kNoBuffer, [&] { return ARRalloc(nullptr, DTYPE_FLOAT, floats, nullptr); });
            if (!p) return false;
            g->verts = {p, nullptr, GD_OWNER_ARRAY};
        }
        g->nverts = 0;
        g->nverts_alloc = room;
        return true;
    }
    void* p = nullptr;
    if (g->verts.owner == GD_OWNER_HEAP) {
        // Only the bytes past the old room are cleared, so stored vertices survive. With stride 3,
        // growing from 100 to 200 vertices keeps the first 1200 bytes and clears the next 1200.
        const size_t old = sizeof(float) * static_cast<size_t>(g->nverts_alloc * stride);
        p = kt::realloc_bytes(g->verts.data, sizeof(float) * static_cast<size_t>(floats), kNoBuffer);
        if (!p) return false;
        std::memset(static_cast<char*>(p) + old, 0,
                    sizeof(float) * static_cast<size_t>(floats) - old);
    } else if (g->verts.owner == GD_OWNER_ARRAY) {
        p = kt::alloc_retry(kNoBuffer, [&] {
            return ARRrealloc_f(g->verts.data, DTYPE_FLOAT, floats, nullptr, __FILE__, __LINE__);
        });
        if (!p) return false;
    } else {
        return false;  // a buffer the layout did not make is never grown
    }
    g->verts.data = p;
    g->nverts_alloc = room;
    return true;
}

// ---- line justification ----

enum Axis { kU, kV };
// How far a line shorter than the block moves: factor times the block's spare length along one
// axis. The sign follows the direction in which the turned text runs, so right alignment on path 0
// is +1 on U at orient 0 and -1 at orient 2.
struct Shift {
    Axis axis;
    float factor;  // of DU or DV
};
// Per orient column (0 or 4, 1, 2, 3).
struct JustifyRow {
    Shift by_orient[4];
};

constexpr JustifyRow kVertBottomPath3 = {{{kV, -1}, {kU, 1}, {kV, 1}, {kU, -1}}};
constexpr JustifyRow kVertTopPath1 = {{{kV, 1}, {kU, -1}, {kV, -1}, {kU, 1}}};
constexpr JustifyRow kVertMiddlePath1 = {{{kV, 0.5f}, {kU, -0.5f}, {kV, -0.5f}, {kU, 0.5f}}};
constexpr JustifyRow kVertMiddlePath3 = {{{kV, -0.5f}, {kU, 0.5f}, {kV, 0.5f}, {kU, -0.5f}}};
constexpr JustifyRow kHorizCentrePath0 = {{{kU, 0.5f}, {kV, 0.5f}, {kU, -0.5f}, {kV, -0.5f}}};
constexpr JustifyRow kHorizCentrePath2 = {{{kU, -0.5f}, {kV, -0.5f}, {kU, 0.5f}, {kV, 0.5f}}};
constexpr JustifyRow kHorizRightPath0 = {{{kU, 1}, {kV, 1}, {kU, -1}, {kV, -1}}};
constexpr JustifyRow kHorizRightPath2 = {{{kU, -1}, {kV, -1}, {kU, 1}, {kV, 1}}};

// Gives a row only for vertical paths (1 and 3), and null where the lines already start flush at
// the aligned edge. Path 1 runs upward, so bottom-aligned lines need no shift there; path 3 runs
// downward, so top-aligned ones need none.
const JustifyRow* vertical_row(int align_vert, int path) {
    if (align_vert == 0 || align_vert == 1) return path == 3 ? &kVertBottomPath3 : nullptr;
    if (align_vert == 3) return path == 1 ? &kVertTopPath1 : nullptr;
    if (path == 1) return &kVertMiddlePath1;
    if (path == 3) return &kVertMiddlePath3;
    return nullptr;
}

// The counterpart for paths 0 and 2. As vertical_row answers only for paths 1 and 3, at most one
// of the two rows applies to a line.
const JustifyRow* horizontal_row(int align_horiz, int path) {
    if (align_horiz == 1)
        return path == 0 ? &kHorizCentrePath0 : path == 2 ? &kHorizCentrePath2 : nullptr;
    if (align_horiz == 2)
        return path == 0 ? &kHorizRightPath0 : path == 2 ? &kHorizRightPath2 : nullptr;
    return nullptr;
}

// ---- alignment of the measured block ----

struct BlockAxes {
    int first;         // the axis along the text
    int first_negate;  // orient for which its extent counts negative
    int second;        // the axis across the lines
    int second_negate;
};

// Picks the model axes on which the measured block is aligned. Orients 1 and 3 turn the text a
// quarter, so the two axes change places. The negate fields name the orient whose extent is taken
// as negative, which makes the alignment shift go the other way.
BlockAxes block_axes(int plane, int orient) {
    const bool upright = orient == 0 || orient == 2 || orient == 4;
    switch (plane) {
        case 1:
            return upright ? BlockAxes{0, 2, 2, 0} : BlockAxes{2, 1, 0, 1};
        case 2:
            return upright ? BlockAxes{2, 0, 1, 2} : BlockAxes{1, 3, 2, 1};
        default:
            return upright ? BlockAxes{0, 2, 1, 2} : BlockAxes{1, 3, 0, 1};
    }
}

}  // namespace

// An unknown font falls back to font 0. A character outside 32 to 127, or a table entry out of
// range, gives glyph 0, which GDvec_draw_glyph skips without moving the pen. The table starts at
// the blank, so 'A' (65) reads entry 33.
int GDvec_font_lookup(int font, unsigned char ch) {
    if (font < 0 || font >= GD_VEC_FONTS) font = 0;
    if (ch < 32 || ch > 127) return 0;
    const int32_t glyph = GDvec_fonts[font][ch - 32];
    return glyph > 0 && glyph < GD_VEC_GLYPHS ? glyph : 0;
}

// Appends two vertices, since segments are stored as separate pairs and not as a connected line. A
// segment always has three coordinates per point; a two-dimensional record drops the z. Returns 0
// when there is no record or segment, or the buffer cannot grow.
int GDvec_add_segment(GDgeom* geom, const float segment[6], int heap) {
    if (!geom || !segment) return 0;
    const int stride = geom->nspace == 2 ? 2 : 3;
    if (!geom->verts.data) {
        if (!grow_buffer(geom, GD_VEC_BUFFER_STEP, stride, heap)) return 0;
    } else if (geom->nverts + 2 > geom->nverts_alloc) {
        if (!grow_buffer(geom, geom->nverts_alloc + GD_VEC_BUFFER_STEP, stride, heap)) return 0;
    }
    // The write position is worked out after any growth, because growing may move the buffer.
    float* v = static_cast<float*>(geom->verts.data) + geom->nverts * stride;
    for (int p = 0; p < 2; ++p)
        for (int k = 0; k < stride; ++k) *v++ = segment[3 * p + k];
    geom->nverts += 2;
    return 1;
}

int GDvec_draw_glyph(GDgeom* geom, float pen[3], int glyph, const GDstroke_attribs* a, int draw,
                     int heap) {
    // A missing glyph counts as success and leaves the pen where it was, so one unknown character
    // does not stop the string.
    if (!pen || !a || glyph <= 0 || glyph >= GD_VEC_GLYPHS) return 1;
    const char* g = GDvec_glyphs[glyph];
    if (!g || !g[0] || !g[1]) return 1;
    // Glyph data are character pairs measured from 'R'. The first pair holds the left and right
    // bounds: "JZ" gives -8 and 8, so in space mode 1 the pen moves 8 before and 8 after the
    // strokes, 16 units in all. Other modes use a fixed 12 + 12 = 24, the column pitch.
    const float left = static_cast<float>(g[0] - 'R');
    const float right = static_cast<float>(g[1] - 'R');

    // Measuring takes every path as the rightward or the upward one: only the size counts.
    const int path = draw ? a->path : (a->path == 2 ? 0 : a->path == 3 ? 1 : a->path);
    float before[3] = {0, 0, 0};
    float after[3] = {0, 0, 0};
    switch (path) {
        case 0:
            before[0] = a->space_mode == 1 ? -left : 12.0f;
            after[0] = a->space_mode == 1 ? right : 12.0f;
            break;
        case 1:
            // Glyphs stacked vertically take 15 units on either side of their centre, together the
            // line pitch of 30.
            before[1] = after[1] = 15.0f;
            break;
        case 2:
            before[0] = a->space_mode == 1 ? left : -12.0f;
            after[0] = a->space_mode == 1 ? -right : -12.0f;
            break;
        case 3:
            before[1] = after[1] = -15.0f;
            break;
        default:
            break;
    }
    // Spacing widens the advance but not the glyph: at 0.5 a 24 unit advance becomes 36 while the
    // strokes keep their size.
    const float stretch = 1.0f + a->spacing;
    float step[3];
    vec_times(before, a->glyph_matrix, step);
    for (int k = 0; k < 3; ++k) pen[k] += step[k] * stretch;

    // With other styles, or when measuring, the pen still advances but geom is not touched, which
    // is why the measuring pass can hand in a null record.
    if (draw && (a->style == 0 || a->style == 1)) {
        bool lifted = true;
        float last[3] = {0, 0, 0};
        for (const char* p = g + 2; p[0] && p[1]; p += 2) {
            // The pair " R" lifts the pen: the next vertex starts a new stroke and is not joined
            // to the last one.
            if (p[0] == ' ' && p[1] == 'R') {
                lifted = true;
                continue;
            }
            // Glyph y grows downward in the data, so it is flipped here to point up.
            const float unit[3] = {static_cast<float>(p[0] - 'R'), static_cast<float>('R' - p[1]),
                                   0.0f};
            float at[3];
            vec_times(unit, a->glyph_matrix, at);
            for (int k = 0; k < 3; ++k) at[k] += pen[k];
            if (!lifted) {
                const float seg[6] = {last[0], last[1], last[2], at[0], at[1], at[2]};
                if (!GDvec_add_segment(geom, seg, heap)) return 0;
            }
            std::memcpy(last, at, sizeof last);
            lifted = false;
        }
    }

    vec_times(after, a->glyph_matrix, step);
    for (int k = 0; k < 3; ++k) pen[k] += step[k] * stretch;
    return 1;
}

// Fills the line boxes and text_min and text_max, and must run before the text is placed or drawn.
// An empty or null string still counts as one line, of no length. Returns 0 when an argument is
// null or the boxes cannot be allocated.
int GDvec_measure_string(const GDtext* text, GDstroke_attribs* a) {
    if (!text || !a) return 0;
    const char* s = text->string ? text->string : "";
    int nlines = 1;
    for (const char* p = s; *p; ++p)
        if (*p == '\n') ++nlines;
    // Boxes of an earlier measuring are released first, so line_extents must be null or heap
    // memory. The pointer and count are cleared before allocating, so a failure leaves no stale
    // boxes behind.
    std::free(a->line_extents);
    a->line_extents = nullptr;
    a->nlines = 0;
    auto* lines = static_cast<float*>(
        kt::alloc_bytes(sizeof(float) * 6 * static_cast<size_t>(nlines), kNoExtents));
    if (!lines) return 0;
    a->line_extents = lines;
    a->nlines = nlines;

    float origin[3];
    text_origin(text, origin);
    float step[3];
    measure_step(a, step);
    a->current_line = 0;
    float* pen = a->pen;
    std::memcpy(pen, origin, sizeof a->pen);
    std::memcpy(lines, pen, 3 * sizeof(float));
    for (const char* p = s; *p; ++p) {
        const auto ch = static_cast<unsigned char>(*p);
        // A line's box holds six floats: the pen at its start, then the pen at its end moved by
        // one line step, which gives the box its thickness.
        if (ch == '\n') {
            float* line = lines + 6 * a->current_line;
            for (int k = 0; k < 3; ++k) line[3 + k] = pen[k] + step[k];
            ++a->current_line;
            for (int k = 0; k < 3; ++k)
                pen[k] = origin[k] + static_cast<float>(a->current_line) * step[k];
            std::memcpy(lines + 6 * a->current_line, pen, 3 * sizeof(float));
        } else if (ch == '\f') {
            if (horizontal(a->path))
                pen[0] = origin[0];
            else
                pen[1] = origin[1];
        } else {
            GDvec_draw_glyph(nullptr, pen, GDvec_font_lookup(a->font_type, ch), a, 0, 0);
        }
    }
    // The last line has no newline to close it, so its box is closed here. After a trailing
    // newline that is an empty line, which still adds one pitch to the block.
    float* last = lines + 6 * a->current_line;
    for (int k = 0; k < 3; ++k) last[3 + k] = pen[k] + step[k];

    // A turned text can advance toward smaller coordinates, so the corners are sorted into minimum
    // and maximum before they are joined. The first line overwrites text_min and text_max, so
    // nothing of an earlier text remains in them.
    for (int i = 0; i < nlines; ++i) {
        float* line = lines + 6 * i;
        for (int k = 0; k < 3; ++k)
            if (line[k] > line[3 + k]) {
                const float t = line[k];
                line[k] = line[3 + k];
                line[3 + k] = t;
            }
        for (int k = 0; k < 3; ++k) {
            if (i == 0 || line[k] < a->text_min[k]) a->text_min[k] = line[k];
            if (i == 0 || line[3 + k] > a->text_max[k]) a->text_max[k] = line[3 + k];
        }
    }

    const BlockAxes ax = block_axes(a->plane, a->orient);
    // The extents carry a sign so that one formula serves text running either way. A block from 0
    // to 100 that is centred moves by -50, to -50 to 50. Turned upside down in plane 0 it lies
    // from -100 to 0, t is -100, and right alignment moves it by +100.
    float t = a->text_max[ax.first] - a->text_min[ax.first];
    if (a->orient == ax.first_negate) t = -t;
    float w = a->text_max[ax.second] - a->text_min[ax.second];
    if (a->orient == ax.second_negate) w = -w;
    const float along = text->align_horiz == 1 ? -t / 2 : text->align_horiz == 2 ? -t : 0.0f;
    const float across = text->align_vert == 2 ? -w / 2 : text->align_vert == 3 ? -w : 0.0f;
    a->text_min[ax.first] += along;
    a->text_max[ax.first] += along;
    a->text_min[ax.second] += across;
    a->text_max[ax.second] += across;
    // A single line is the whole block, so its box takes the aligned position. With more lines the
    // boxes stay unaligned, which is enough for GDvec_justify_line, as it uses only their sizes.
    if (nlines == 1) {
        std::memcpy(lines, a->text_min, 3 * sizeof(float));
        std::memcpy(lines + 3, a->text_max, 3 * sizeof(float));
    }
    return 1;
}

// Finds the pen position of the first line from the measured block. origin receives the offset
// from the text's position, start the two added together, and step the way to the next line. Sizes
// are divided by the height to get placement units, so the height must not be zero.
void GDvec_text_start(const GDtext* text, const GDstroke_attribs* a, float start[3],
                      float origin[3], float step[3]) {
    const int first = a->plane == 2 ? 2 : 0;
    const int second = a->plane == 1 ? 2 : 1;
    const float a1 = a->text_max[first] - a->text_min[first];
    const float a2 = a->text_max[second] - a->text_min[second];
    const bool upright = a->orient == 0 || a->orient == 2 || a->orient == 4;
    const float ev = upright ? a2 : a1;
    const float eh = upright ? a1 : a2;
    const float h = a->height;
    const float lines_above = static_cast<float>(a->nlines > 1 ? a->nlines - 1 : 0);

    // Glyphs are centred vertically on the pen, hence the half lines. Three bottom-aligned lines
    // put the first one 2 * 0.7998 + 0.3999 = 1.9995 above the position, so the last lies half a
    // line above it. Aligned to the middle, the first lies 1.1997 - 0.3999 = 0.7998 above, and the
    // second falls on the position.
    float v = 0;
    if (text->align_vert == 0 || text->align_vert == 1)
        v = horizontal(a->path) ? lines_above * kLinePitch + kHalfLine : a->path == 1 ? 0 : ev / h;
    else if (text->align_vert == 3)
        v = horizontal(a->path) ? -kHalfLine : a->path == 1 ? -ev / h : 0;
    else
        v = horizontal(a->path) ? ev / (2 * h) - kHalfLine
            : a->path == 1      ? -ev / (2 * h)
                                : ev / (2 * h);

    // On vertical paths each line is a column and the pen runs along its middle. Three centred
    // columns start at 0.31992 - 0.95976 = -0.63984, which puts the second one on the position.
    float u = 0;
    const bool vertical = !horizontal(a->path);
    if (text->align_horiz == 1)
        u = a->path == 0 ? -eh / (2 * h) : vertical ? kHalfColumn - eh / (2 * h) : eh / (2 * h);
    else if (text->align_horiz == 2)
        u = a->path == 0 ? -eh / h : vertical ? -kHalfColumn - lines_above * kColumnPitch : 0;
    else
        u = a->path == 0 ? 0 : vertical ? kHalfColumn : eh / h;

    const float uv[3] = {u, v, 0};
    vec_times(uv, a->extents_matrix, origin);
    float at[3];
    text_origin(text, at);
    for (int k = 0; k < 3; ++k) start[k] = at[k] + origin[k];
    const float line[3] = {vertical ? kColumnPitch : 0.0f, vertical ? 0.0f : -kLinePitch, 0.0f};
    vec_times(line, a->extents_matrix, step);
}

void GDvec_justify_line(const GDtext* text, const GDstroke_attribs* a, float pen[3]) {
    if (!text || !a || !pen || a->nlines <= 1 || !a->line_extents) return;
    if (a->current_line < 0 || a->current_line >= a->nlines) return;
    const float* line = a->line_extents + 6 * a->current_line;
    float d[3];
    for (int k = 0; k < 3; ++k) d[k] = (a->text_max[k] - a->text_min[k]) - (line[3 + k] - line[k]);
    int u = 0, v = 1;
    float du = d[0], dv = d[1];
    // In the planes that use z, the spare length on that axis is negated so that the same factor
    // tables serve all planes.
    if (a->plane == 1) {
        v = 2;
        dv = -d[2];
    } else if (a->plane == 2) {
        u = 2;
        du = -d[2];
    }
    int column = -1;
    switch (a->orient) {
        case 0:
        case 4:
            column = 0;
            break;
        case 1:
        case 2:
        case 3:
            column = a->orient;
            break;
        default:
            return;
    }
    for (const JustifyRow* row :
         {vertical_row(text->align_vert, a->path), horizontal_row(text->align_horiz, a->path)}) {
        if (!row) continue;
        const Shift& s = row->by_orient[column];
        if (s.axis == kU)
            pen[u] += s.factor * du;
        else
            pen[v] += s.factor * dv;
    }
}

// Needs the results of GDvec_measure_string for the same text and attributes. Returns 0 when an
// argument is null or the buffer cannot grow; segments added before that stay in the record.
int GDvec_draw_string(const GDtext* text, GDstroke_attribs* a, GDgeom* geom, int heap) {
    if (!text || !a || !geom) return 0;
    float start[3], origin[3], step[3];
    // Measuring leaves current_line at the last line, and GDvec_justify_line reads it, so it goes
    // back to the first.
    a->current_line = 0;
    GDvec_text_start(text, a, start, origin, step);
    float at[3];
    text_origin(text, at);
    float* pen = a->pen;
    std::memcpy(pen, start, sizeof a->pen);
    GDvec_justify_line(text, a, pen);
    for (const char* p = text->string ? text->string : ""; *p; ++p) {
        const auto ch = static_cast<unsigned char>(*p);
        if (ch == '\n') {
            ++a->current_line;
            // Each line is placed from the text's position and its line number, not from the
            // previous pen, so glyph advances and the shift of the line before do not carry over.
            for (int k = 0; k < 3; ++k)
                pen[k] = at[k] + origin[k] + static_cast<float>(a->current_line) * step[k];
            GDvec_justify_line(text, a, pen);
        } else if (ch == '\f') {
            // A form feed returns the pen to the start along x or y without a new line, so what
            // follows is drawn over the same line. The shift has to be applied again, because the
            // reset removed it.
            const int k = horizontal(a->path) ? 0 : 1;
            pen[k] = at[k] + origin[k];
            GDvec_justify_line(text, a, pen);
        } else if (!GDvec_draw_glyph(geom, pen, GDvec_font_lookup(a->font_type, ch), a, 1, heap)) {
            return 0;
        }
    }
    return 1;
}
