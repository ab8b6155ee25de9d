// The kind-specific parts of geometry objects: triangle strips, polylines and disjoint lines of
// polytriangles with their per-strip data, polygons of polyhedra, and labels.
#include <cstdlib>
#include <cstring>

#include "src/geom/geom_internal.h"
#include "src/geom/geom_obj.h"

using namespace geom_detail;

namespace {

// Only reports and returns false; releasing arrays that were handed over is left to the caller,
// which has to do so before it returns.
bool is_polytri(const GEOMobj* obj, const char* routine) {
    if (obj->type == GEOM_POLYTRI) return true;
    GEOMerror("%s: can only add to polytriangle objects", routine);
    return false;
}

// As is_polytri, this leaves handed-over arrays to the caller.
bool is_label(const GEOMobj* obj, const char* routine) {
    if (obj->type == GEOM_LABEL) return true;
    GEOMerror("%s: can only add to label objects", routine);
    return false;
}

// Releases an array only if the caller handed it over, and a null pointer is harmless to free. As
// it returns void, the void functions below can release and leave in one return statement.
void free_if(int own, void* a) {
    if (own) std::free(a);
}

// Sets one strip's (polyline's) list of a per-strip array from the data: the array is made on
// first use with an empty entry for every strip, the entry initialised (copied or adopted).
// false when nothing was stored (index out of range; the caller's array is then released when
// it was handed over).
template <typename L>
bool set_entry(L** array, int64_t count, int64_t index, void* data, int64_t n, int own,
               const char* message) {
    // Because index must be below count, per-strip data can be set only for strips already added:
    // with 2 strips, indices 0 and 1 are accepted.
    if (index < 0 || index >= count || !data || n <= 0) {
        free_if(own, data);
        return false;
    }
    L* a = ensure_array(array, count, message);
    // An earlier entry is cleared before the new one is stored, so a second call for the same
    // strip replaces its data instead of adding to it.
    clear(&a[index]);
    init(&a[index], data, n, own, message);
    // The callers set the matching data flag only on true, so a flag is not raised for data that
    // was refused.
    return true;
}

}  // namespace

// ---- polytriangles ----

void GEOMadd_polytriangle(GEOMobj* obj, float* verts, float* normals, float* colors, int64_t n,
                          int own) {
    if (!obj) return;
    if (n == 0 || !is_polytri(obj, "GEOMadd_polytriangle")) {
        free_if(own, verts), free_if(own, normals), free_if(own, colors);
        return;
    }
    // Once the object has normals, each further strip must bring them, or its entry in ptnormals
    // would have nothing to hold. The strip is dropped before flags or arrays change.
    if ((obj->data & GEOM_NORMALS) && !normals) {
        GEOMerror("Normals required for polytriangle: ignoring");
        free_if(own, verts), free_if(own, colors);
        return;
    }
    if ((obj->data & GEOM_COLORS) && !colors) {
        GEOMerror("Colors required for polytriangle: ignoring");
        free_if(own, verts), free_if(own, normals);
        return;
    }
    // The flags are raised before d is taken below, so the first strip with normals or colors also
    // gets the matching array grown.
    if (normals) obj->data |= GEOM_NORMALS;
    if (colors) obj->data |= GEOM_COLORS;
    GEOMpolytri& t = obj->polytri;
    const char* msg = "realloc fails on ptri vert list";
    // k is the old count and so the index of the new strip. With 2 strips present, the arrays grow
    // for entry 2 and npts ends as 3.
    const int64_t k = t.npts;
    const uint32_t d = obj->data;
    grow_array(&t.ptverts, k, msg);
    // Every per-strip array that exists or that the flags call for keeps one entry per strip.
    if ((d & GEOM_NORMALS) || t.ptnormals) grow_array(&t.ptnormals, k, msg);
    if ((d & GEOM_COLORS) || t.ptcolors) grow_array(&t.ptcolors, k, msg);
    // The entries for uvs, vertex data, primitive data and transparency are only made here. Their
    // values come later through the functions that take a strip index.
    if ((d & (GEOM_UVS | GEOM_UVWS)) || t.ptuvs) grow_array(&t.ptuvs, k, msg);
    if ((d & GEOM_VERTEX_DATA) || t.ptvdata) grow_array(&t.ptvdata, k, msg);
    if ((d & GEOM_PRIM_DATA) || t.ptpdata) grow_array(&t.ptpdata, k, msg);
    if ((d & GEOM_VERTEX_TRANS) || t.ptvtrans) grow_array(&t.ptvtrans, k, msg);
    init(&t.ptverts[k], verts, n, own, "alloc fails on ptri v list");
    if (normals) init(&t.ptnormals[k], normals, n, own, "alloc fails on ptri v list");
    if (colors) init(&t.ptcolors[k], colors, n, own, "alloc fails on ptri v list");
    // The count goes up last, after the new entry has been filled.
    t.npts = k + 1;
}

// Appends one polyline, taking over or freeing the arrays as GEOMadd_polytriangle does. Polylines
// have no normals, so none are asked for even if the object has them.
void GEOMadd_polyline(GEOMobj* obj, float* verts, float* colors, int64_t n, int own) {
    if (!obj) return;
    if (n == 0 || !is_polytri(obj, "GEOMadd_polyline")) {
        free_if(own, verts), free_if(own, colors);
        return;
    }
    if (colors) obj->data |= GEOM_COLORS;
    // Strips and polylines share the GEOM_COLORS flag. After a colored strip, a polyline without
    // colors is therefore reported and dropped.
    if ((obj->data & GEOM_COLORS) && !colors) {
        GEOMerror("Colors required for polyline: ignoring");
        free_if(own, verts);
        return;
    }
    GEOMpolytri& t = obj->polytri;
    const char* msg = "realloc fails on pl vert list";
    const int64_t k = t.npls;
    const uint32_t d = obj->data;
    grow_array(&t.plverts, k, msg);
    if ((d & GEOM_COLORS) || t.plcolors) grow_array(&t.plcolors, k, msg);
    if ((d & GEOM_VERTEX_DATA) || t.plvdata) grow_array(&t.plvdata, k, msg);
    if ((d & GEOM_PRIM_DATA) || t.plpdata) grow_array(&t.plpdata, k, msg);
    init(&t.plverts[k], verts, n, own, "alloc fails on pl v list");
    if (colors) init(&t.plcolors[k], colors, n, own, "alloc fails on pl v list");
    t.npls = k + 1;
}

// Disjoint lines keep no entry per line: the vertices of all calls run together in dlverts, and
// the colors likewise in dlcolors.
void GEOMadd_disjoint_line(GEOMobj* obj, float* verts, float* colors, int64_t n, int own) {
    if (!obj) return;
    if (obj->type != GEOM_POLYTRI) {
        GEOMerror("Can't add disjoint lines to non-polytriangle objects");
        free_if(own, verts), free_if(own, colors);
        return;
    }
    if (n == 0) {
        free_if(own, verts), free_if(own, colors);
        return;
    }
    // Small additions ask for a reserve of 100, so that adding lines one by one need not
    // reallocate each time. A line of 2 vertices passes 100, a batch of 30 passes 30.
    const int64_t reserve = n < 3 ? 100 : n;
    GEOMappend_verts(&obj->polytri.dlverts, verts, n, reserve, own);
    if (colors) {
        GEOMappend_verts(&obj->polytri.dlcolors, colors, n, reserve, own);
        obj->data |= GEOM_COLORS;
    }
}

// The values run on in one flat list, as the disjoint vertices do. Their number is not compared
// with the vertex count, so the caller has to keep the two in step.
void GEOMadd_disjoint_vertex_data(GEOMobj* obj, int32_t* data, int64_t n, int own) {
    if (!obj) return;
    if (n == 0 || !is_polytri(obj, "GEOMadd_disjoint_vertex_data")) {
        free_if(own, data);
        return;
    }
    GEOMappend_ints(&obj->polytri.dlvdata, data, n, n < 3 ? 100 : n, own);
    obj->data |= GEOM_VERTEX_DATA;
}

// Works as GEOMadd_disjoint_vertex_data, but fills dlpdata and raises GEOM_PRIM_DATA.
void GEOMadd_disjoint_prim_data(GEOMobj* obj, int32_t* data, int64_t n, int own) {
    if (!obj) return;
    if (n == 0 || !is_polytri(obj, "GEOMadd_disjoint_prim_data")) {
        free_if(own, data);
        return;
    }
    GEOMappend_ints(&obj->polytri.dlpdata, data, n, n < 3 ? 100 : n, own);
    obj->data |= GEOM_PRIM_DATA;
}

// Sets or replaces the colors of a strip that already exists. An index outside the strips gets a
// message here, since set_entry would refuse it silently.
void GEOMadd_polytriangle_colors(GEOMobj* obj, float* colors, int64_t index, int64_t n,
                                 int own) {
    if (!obj || !is_polytri(obj, "GEOMadd_polytriangle_colors")) return free_if(own, colors);
    if (n == 0) return free_if(own, colors);
    if (index < 0 || index >= obj->polytri.npts) {
        GEOMerror("GEOMadd_polytriangle_colors: must add colors %s",
                  "after you add polytriangle vertices");
        return free_if(own, colors);
    }
    if (set_entry(&obj->polytri.ptcolors, obj->polytri.npts, index, colors, n, own,
                  "alloc fails on ptri colors"))
        obj->data |= GEOM_COLORS;
}

// A bad index or an empty array is refused by set_entry without a message, and a handed-over array
// is then freed.
void GEOMadd_polytriangle_uvs(GEOMobj* obj, float* uvs, int64_t index, int64_t n, int own) {
    if (!obj || !is_polytri(obj, "GEOMadd_polytriangle_uvs")) return free_if(own, uvs);
    // The stored length counts values, not vertices: 4 vertices give 8.
    if (set_entry(&obj->polytri.ptuvs, obj->polytri.npts, index, uvs, 2 * n, own,
                  "alloc fails on ptri uvs"))
        obj->data |= GEOM_UVS;
}

// Shares ptuvs with the two-component form, so setting both for one strip keeps only the later.
// Three values go in per vertex: 4 vertices give 12.
void GEOMadd_polytriangle_uvws(GEOMobj* obj, float* uvws, int64_t index, int64_t n, int own) {
    if (!obj || !is_polytri(obj, "GEOMadd_polytriangle_uvws")) return free_if(own, uvws);
    if (set_entry(&obj->polytri.ptuvs, obj->polytri.npts, index, uvws, 3 * n, own,
                  "alloc fails on ptri uvws"))
        obj->data |= GEOM_UVWS;
}

// Gives an existing strip its integer vertex data. A zero count is dropped quietly, but an index
// with no strip is reported.
void GEOMadd_polytriangle_vertex_data(GEOMobj* obj, int32_t* data, int64_t index, int64_t n,
                                      int own) {
    if (!obj || !is_polytri(obj, "GEOMadd_polytriangle_vertex_data")) return free_if(own, data);
    if (n == 0) return free_if(own, data);
    if (index < 0 || index >= obj->polytri.npts) {
        GEOMerror("GEOMadd_polytriangle_vertex_data: must add vertex data %s",
                  "after you add polytriangles");
        return free_if(own, data);
    }
    if (set_entry(&obj->polytri.ptvdata, obj->polytri.npts, index, data, n, own,
                  "alloc fails on ptri vdata"))
        obj->data |= GEOM_VERTEX_DATA;
}

// Unlike the vertex data call, this one gives no message for an index out of range; the data is
// just released if owned.
void GEOMadd_polytriangle_prim_data(GEOMobj* obj, int32_t* data, int64_t index, int64_t n,
                                    int own) {
    if (!obj || !is_polytri(obj, "GEOMadd_polytriangle_prim_data")) return free_if(own, data);
    if (set_entry(&obj->polytri.ptpdata, obj->polytri.npts, index, data, n, own,
                  "alloc fails on ptri pdata"))
        obj->data |= GEOM_PRIM_DATA;
}

// Follows the same checks as the vertex data call and stores one list of floats for the strip in
// ptvtrans.
void GEOMadd_polytriangle_vertex_trans(GEOMobj* obj, float* trans, int64_t index, int64_t n,
                                       int own) {
    if (!obj || !is_polytri(obj, "GEOMadd_polytriangle_vertex_trans")) return free_if(own, trans);
    if (n == 0) return free_if(own, trans);
    if (index < 0 || index >= obj->polytri.npts) {
        GEOMerror("GEOMadd_polytriangle_vertex_trans: must add vertex data %s",
                  "after you add polytriangles");
        return free_if(own, trans);
    }
    if (set_entry(&obj->polytri.ptvtrans, obj->polytri.npts, index, trans, n, own,
                  "alloc fails on ptri vtrans"))
        obj->data |= GEOM_VERTEX_TRANS;
}

// The index counts polylines, not strips, so it is checked against npls. The flag it raises is the
// one strips use too: later strips must then bring colors as well.
void GEOMadd_polyline_colors(GEOMobj* obj, float* colors, int64_t index, int64_t n, int own) {
    if (!obj || !is_polytri(obj, "GEOMadd_polyline_colors")) return free_if(own, colors);
    if (n == 0) return free_if(own, colors);
    if (index < 0 || index >= obj->polytri.npls) {
        GEOMerror("GEOMadd_polyline_colors: must add colors %s", "after you add polyline vertices");
        return free_if(own, colors);
    }
    if (set_entry(&obj->polytri.plcolors, obj->polytri.npls, index, colors, n, own,
                  "alloc fails on pline colors"))
        obj->data |= GEOM_COLORS;
}

// Raises the same GEOM_VERTEX_DATA flag as the strip version, so strips added later also get an
// entry in ptvdata.
void GEOMadd_polyline_vertex_data(GEOMobj* obj, int32_t* data, int64_t index, int64_t n,
                                  int own) {
    if (!obj || !is_polytri(obj, "GEOMadd_polyline_vertex_data")) return free_if(own, data);
    if (set_entry(&obj->polytri.plvdata, obj->polytri.npls, index, data, n, own,
                  "alloc fails on pline vdata"))
        obj->data |= GEOM_VERTEX_DATA;
}

// As with the vertex data, the flag is common to strips and polylines, while the entry itself goes
// to the polyline array plpdata.
void GEOMadd_polyline_prim_data(GEOMobj* obj, int32_t* data, int64_t index, int64_t n, int own) {
    if (!obj || !is_polytri(obj, "GEOMadd_polyline_prim_data")) return free_if(own, data);
    if (set_entry(&obj->polytri.plpdata, obj->polytri.npls, index, data, n, own,
                  "alloc fails on pline pdata"))
        obj->data |= GEOM_PRIM_DATA;
}

// ---- polygons ----

namespace {

// The message names GEOMadd_polygon whichever of the polygon functions made the check.
bool is_polyh(const GEOMobj* obj) {
    if (obj->type == GEOM_POLYHEDRON) return true;
    GEOMerror("GEOMadd_polygon: Can only add polygons to polyhedron");
    return false;
}

// Serves both index widths: the vertex numbers are widened to 64 bits on copying, so the polygon
// list has one format whatever the caller uses.
template <typename W>
void add_one_polygon(GEOMobj* obj, int64_t n, W* verts, int32_t hints, int own) {
    if (!obj) return;
    // A polygon without vertices is allowed and may come with a null array; a positive count needs
    // one.
    if (!is_polyh(obj) || n < 0 || (n > 0 && !verts)) {
        if (n < 0 && obj->type == GEOM_POLYHEDRON)
            GEOMerror("GEOMadd_polygon: negative vertex count %lld", static_cast<long long>(n));
        return free_if(own, verts);
    }
    const char* msg = "malloc fails allocating plist";
    // The two extra words hold the leading count and the closing 0. A triangle on vertices 1, 2, 3
    // becomes 3, 1, 2, 3, 0.
    auto* words = static_cast<int64_t*>(GEOM_MALLOC(bytes_of(n + 2, sizeof(int64_t), msg), msg));
    words[0] = n;
    for (int64_t i = 0; i < n; ++i) words[1 + i] = verts[i];
    words[n + 1] = 0;
    if (n == 0) words[0] = 0;
    // words is handed over with own set to 1, so it must not be freed here. The caller's verts was
    // only copied from and is released separately.
    GEOMappend_plist(obj, &obj->polyh.ptlist, words, hints, 1);
    free_if(own, verts);
}

}  // namespace

void GEOMadd_polygon(GEOMobj* obj, int32_t n, int32_t* verts, int32_t hints, int own) {
    add_one_polygon(obj, n, verts, hints, own);
}

void GEOMadd_polygon64(GEOMobj* obj, int64_t n, int64_t* verts, int32_t hints, int own) {
    add_one_polygon(obj, n, verts, hints, own);
}

// Takes a list that already has the count-and-vertices layout, in 32-bit words.
void GEOMadd_polygons(GEOMobj* obj, int32_t* plist, int32_t hints, int own) {
    if (!obj || !plist) return;
    if (!is_polyh(obj)) return free_if(own, plist);
    // The temporary list supplies the 64-bit words that the append needs. Its array is then handed
    // over with own set to 1, which is why wide is not cleared afterwards.
    GEOMplist wide{};
    GEOMinit_plist(&wide, plist, 0, own);
    GEOMappend_plist(obj, &obj->polyh.ptlist, wide.l, hints, 1);
}

// The words already have the right width, so the list goes straight to the append, together with
// the caller's ownership.
void GEOMadd_polygons64(GEOMobj* obj, int64_t* plist, int32_t hints, int own) {
    if (!obj || !plist) return;
    if (!is_polyh(obj)) return free_if(own, plist);
    GEOMappend_plist(obj, &obj->polyh.ptlist, plist, hints, own);
}

// Replaces the polygon list instead of adding to it: the old list is cleared first. An object of
// another kind is left as it was.
void GEOMinit_polygons(GEOMobj* obj, int32_t* plist, int64_t len, int own) {
    if (!obj) return;
    if (!is_polyh(obj)) return free_if(own, plist);
    GEOMclear_plist(&obj->polyh.ptlist);
    GEOMinit_plist(&obj->polyh.ptlist, plist, len, own);
}

// The 64-bit counterpart of GEOMinit_polygons, with the same replacement of the old list.
void GEOMinit_polygons64(GEOMobj* obj, int64_t* plist, int64_t len, int own) {
    if (!obj) return;
    if (!is_polyh(obj)) return free_if(own, plist);
    GEOMclear_plist(&obj->polyh.ptlist);
    GEOMinit_plist64(&obj->polyh.ptlist, plist, len, own);
}

// Adds a polygon given by its own coordinates and turns it into vertex numbers. Each corner is
// looked up among the vertices present and appended if no equal one is found. The search is
// linear, so many calls on a large object are slow unless GEOM_HINT_NO_SHARING is given.
void GEOMadd_disjoint_polygon(GEOMobj* obj, float* verts, float* normals, float* colors,
                              int64_t n, int32_t hints, int own) {
    if (!obj) return;
    if (obj->type != GEOM_POLYHEDRON) {
        GEOMerror("Can't add disjoint polygons to non-polyhedra.");
        free_if(own, verts), free_if(own, normals), free_if(own, colors);
        return;
    }
    if (n < 0 || (n > 0 && !verts)) {
        free_if(own, verts), free_if(own, normals), free_if(own, colors);
        return;
    }
    GEOMpolyh& p = obj->polyh;
    auto* index = static_cast<int64_t*>(
        GEOM_MALLOC(bytes_of(n + 2, sizeof(int64_t), "can't allocate indices in add disjoint poly"),
                    "can't allocate indices in add disjoint poly"));
    index[0] = n;
    // Compares exactly, without tolerance, so corners that differ by rounding stay separate
    // vertices.
    const auto same3 = [](const float* a, const float* b) {
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    };
    for (int64_t i = 0; i < n; ++i) {
        const float* v = verts + 3 * i;
        // Vertex numbers in the list start at 1, which leaves 0 free to mean not found and ends
        // the inner loop once a match is set.
        int64_t found = 0;
        if (!(hints & GEOM_HINT_NO_SHARING)) {
            for (int64_t j = 0; j < p.verts.n && !found; ++j) {
                if (!same3(p.verts.l + 3 * j, v)) continue;
                // Equal positions are not enough: a supplied normal or color must match too. Two
                // faces meeting at a sharp edge thus keep separate vertices with their own
                // normals. A vertex with no stored normal or color does not match.
                if (normals && (j >= p.normals.n || !same3(p.normals.l + 3 * j, normals + 3 * i)))
                    continue;
                if (colors && (j >= p.colors.n || !same3(p.colors.l + 3 * j, colors + 3 * i)))
                    continue;
                found = j + 1;
            }
        }
        if (!found) {
            // The number is taken before the append changes the count: with 8 vertices present,
            // the new one is number 9.
            found = p.verts.n + 1;
            // The pointer leads into the middle of the caller's array, so it is passed with own
            // set to 0 and the data is copied. The whole arrays are released at the end.
            GEOMappend_verts(&p.verts, v, 1, 100, 0);
            if (normals) {
                GEOMappend_verts(&p.normals, normals + 3 * i, 1, 100, 0);
                obj->data |= GEOM_NORMALS;
            }
            if (colors) {
                GEOMappend_verts(&p.colors, colors + 3 * i, 1, 100, 0);
                obj->data |= GEOM_COLORS;
            }
        }
        index[1 + i] = found;
    }
    index[n + 1] = 0;
    if (n == 0) index[0] = 0;
    // The append takes over index, while hints goes along with the polygon.
    GEOMappend_plist(obj, &p.ptlist, index, hints, 1);
    free_if(own, verts), free_if(own, normals), free_if(own, colors);
}

// ---- labels ----

void GEOMadd_labels(GEOMtext_list* list, char** texts, int64_t n, int own) {
    if (!list) return;
    // Refused if the list holds anything, because the array is replaced as a whole and earlier
    // texts would be lost.
    if (list->size != 0 || list->l) {
        GEOMerror("GEOMadd_labels: can't add to object with existing labels");
        if (own && texts) {
            // Ownership covers the strings as well as the array, so both are released on refusal.
            for (int64_t i = 0; i < n; ++i) std::free(texts[i]);
            std::free(texts);
        }
        return;
    }
    if (n <= 0) {
        if (own) std::free(texts);
        return;
    }
    if (own && texts) {
        list->l = texts;
    } else {
        list->l = static_cast<char**>(GEOM_CALLOC(n, sizeof(char*), "can't allocate label list"));
        if (texts)
            for (int64_t i = 0; i < n; ++i)
                list->l[i] = GEOMstrdup(texts[i], "can't allocate label buffer");
    }
    // Size equals count, so the list is full and a later GEOMadd_label has to enlarge it first.
    list->size = list->n = n;
}

// Adds n labels from parallel arrays. With own set, each array passes to the function that stores
// it, or is freed here if the object is no label or n is negative.
void GEOMadd_label_set(GEOMobj* obj, char** texts, float* points, float* offsets,
                       float* heights, float* colors, int32_t* flags, int64_t n, int own) {
    if (!obj) return;
    if (!is_label(obj, "GEOMadd_label_set") || n < 0) {
        if (own) {
            if (texts)
                for (int64_t i = 0; i < n; ++i) std::free(texts[i]);
            std::free(texts), std::free(points), std::free(offsets), std::free(heights);
            std::free(colors), std::free(flags);
        }
        return;
    }
    GEOMlabel& l = obj->label;
    GEOMadd_vertices(obj, points, n, own);
    GEOMappend_verts(&l.offsets, offsets, n, reserve_for(n), own);
    GEOMappend_scalars(&l.heights, heights, n, reserve_for(n), own);
    GEOMadd_labels(&l.labels, texts, n, own);
    // Flags per label are optional. Without them the object keeps its single flags value, which
    // GEOMget_label_flags falls back on.
    if (flags) {
        GEOMappend_ints(&l.label_flags, flags, n, reserve_for(n), own);
        obj->data |= GEOM_LABEL_FLAGS;
    }
    if (colors) GEOMadd_colors_float(obj, colors, n, own);
}

// Adds one label, copying its text and values, so the caller keeps all it passed in. A null point,
// offset or color adds nothing to its list, and flags of -1 means no flags entry.
void GEOMadd_label(GEOMobj* obj, const char* text, const float* point, const float* offset,
                   float height, const float* color, int32_t flags) {
    if (!obj || !is_label(obj, "GEOMadd_label")) return;
    GEOMlabel& l = obj->label;
    if (point) GEOMappend_verts(&l.verts, point, 1, 100, 0);
    if (offset) GEOMappend_verts(&l.offsets, offset, 1, 100, 0);
    GEOMappend_scalars(&l.heights, &height, 1, 100, 0);
    // The text list grows by 100 entries at a time, as the other lists of a label.
    if (l.labels.n + 1 > l.labels.size) {
        l.labels.size = l.labels.n + 100;
        l.labels.l = static_cast<char**>(GEOM_REALLOC(
            l.labels.l, bytes_of(l.labels.size, sizeof(char*), "can't realloc label list"),
            "can't realloc label list"));
    }
    // The text is duplicated, since the caller's string need not outlive the call.
    l.labels.l[l.labels.n++] = GEOMstrdup(text, "can't allocate label name");
    if (color) GEOMadd_colors(obj, const_cast<float*>(color), 1, GEOMappend_verts, 0);
    if (flags != -1) {
        GEOMappend_ints(&l.label_flags, &flags, 1, 100, 0);
        obj->data |= GEOM_LABEL_FLAGS;
    }
}

// Uses the label's own entry if the object has such flags and index lies within the list,
// otherwise the value common to the object. An object that is null or no label gives 0.
int32_t GEOMget_label_flags(const GEOMobj* obj, int64_t index) {
    if (!obj || obj->type != GEOM_LABEL) return 0;
    const GEOMlabel& l = obj->label;
    if ((obj->data & GEOM_LABEL_FLAGS) && index >= 0 && index < l.label_flags.n)
        return l.label_flags.l[index];
    return l.flags;
}

// With flags per label only the given entry changes, and an index outside the list is ignored.
// Without them index has no effect: the common value is set, and so applies to all labels of the
// object.
void GEOMset_label_flags(GEOMobj* obj, int64_t index, int32_t flags) {
    if (!obj || obj->type != GEOM_LABEL) return;
    GEOMlabel& l = obj->label;
    if (obj->data & GEOM_LABEL_FLAGS) {
        if (index >= 0 && index < l.label_flags.n) l.label_flags.l[index] = flags;
        return;
    }
    l.flags = flags;
}
