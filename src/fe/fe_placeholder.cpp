/*
 * Builds a synthetic field whose mesh, extents, component labels and value ranges follow the
 * description in info_params. FEKTDummyDataUpdate picks one of three builders by data_type:
 * structured grid, unstructured cells or a box of triangles. The builders fill arrays block by
 * block and hand them over to the field, and node and cell values are simple ramps from the
 * described minimum to the maximum. Successive updates alternate between the names out_1 and
 * out_2, with link_index telling which comes next, so the new field is in place before the old one
 * is deleted.
 */
#include "src/fe/fe_placeholder.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/v/v.h"

namespace fe_placeholder_impl {

using kt::om::Params;

// The defaults, a cube from 0 to 100, stand for each axis the description leaves out.
struct Extents {
    float min[3] = {0, 0, 0};
    float max[3] = {100, 100, 100};
};

// Fallback is per axis: a min_ext of two values sets x and y and leaves z at 0.
Extents extents(const Params& info) {
    Extents e;
    const auto lo = info.get_array<float>("min_ext");
    const auto hi = info.get_array<float>("max_ext");
    for (int a = 0; a < 3; ++a) {
        if (a < lo.size()) e.min[a] = lo[a];
        if (a < hi.size()) e.max[a] = hi[a];
    }
    return e;
}

// Returns exactly n values, so callers can index by component without checking. With n = 3, an
// array {5, 6} and a fallback of 100 the result is {5, 6, 100}; surplus values are dropped.
std::vector<double> doubles(const Params& info, const char* name, size_t n, double fallback) {
    std::vector<double> v(n, fallback);
    const auto a = info.get_array<double>(name);
    for (size_t i = 0; i < n && static_cast<int64_t>(i) < a.size(); ++i) v[i] = a[static_cast<int64_t>(i)];
    return v;
}

// Integers are clamped before the cast, because converting a value outside the type's range is
// undefined. For a byte 300.7 becomes 255; for a short -3.9 becomes -3. NaN has no order to clamp
// by and becomes 0.
template <typename T>
T narrowed(double v) {
    if constexpr (std::numeric_limits<T>::is_integer) {
        // Toward zero, and within the type.
        if (std::isnan(v)) return T{0};
        return static_cast<T>(std::clamp(std::trunc(v), static_cast<double>(std::numeric_limits<T>::min()),
                                         static_cast<double>(std::numeric_limits<T>::max())));
    } else {
        return static_cast<T>(v);
    }
}

// Fills a component with n evenly spaced values; n = 5 from 0 to 100 gives 0, 25, 50, 75, 100. T
// must be the C++ type that belongs to type, and n must be at least 1 because the last element is
// written directly.
template <typename T>
bool set_ramp(OMobj_id field, int comp, int type, int64_t n, double lo, double hi) {
    ArrBlock<T> values;
    if (!values.alloc(n)) return false;
    const double step = (hi - lo) / static_cast<double>(n < 2 ? 1 : n - 1);
    for (int64_t j = 0; j < n; ++j) values[j] = narrowed<T>(lo + static_cast<double>(j) * step);
    // Set outright, so that rounding in the steps cannot make the field miss its described
    // maximum.
    values[n - 1] = narrowed<T>(hi);
    return FLDset_node_data(field, comp, values.release(), type, n, OM_SET_ARRAY_FREE) == 1;
}

// Pairs each type constant with its C++ type; the two must agree, since the array is passed on
// with only the constant to describe it.
bool set_typed_ramp(OMobj_id field, int comp, int type, int64_t n, double lo, double hi) {
    switch (type) {
        case DTYPE_BYTE: return set_ramp<uint8_t>(field, comp, type, n, lo, hi);
        case DTYPE_SHORT: return set_ramp<int16_t>(field, comp, type, n, lo, hi);
        case DTYPE_INT: return set_ramp<int32_t>(field, comp, type, n, lo, hi);
        case DTYPE_FLOAT: return set_ramp<float>(field, comp, type, n, lo, hi);
        case DTYPE_DOUBLE: return set_ramp<double>(field, comp, type, n, lo, hi);
        case DTYPE_LONG: return set_ramp<int64_t>(field, comp, type, n, lo, hi);
        default: return true;  // a component without values
    }
}

// ---- structured ----

bool build_structured(OMobj_id module, const char* name, const Params& info) {
    // A description that does not fit is not an error: the method returns true without creating a
    // field. The kind indexes kTypes below: 0 uniform, 1 rectilinear, 2 structured.
    const std::optional<int> kind = info.get<int>("field");
    if (!kind || *kind < 0 || *kind > 2) return true;
    const std::optional<int> nspace_read = info.get<int>("nspace");
    if (!nspace_read || *nspace_read < 1) return true;
    const int ndim = info.get("ndim", 0);
    // The extents hold three axes.
    if (ndim < 1 || ndim > 3 || *nspace_read > 3) return true;
    const int nspace = *nspace_read;

    static const char* const kTypes[] = {"Mesh_Unif Node_Data", "Mesh_Rect Node_Data",
                                         "Mesh_Struct Node_Data"};
    const OMobj_id field = FLDcreate(module, kTypes[*kind], name);
    if (OMis_null_obj(field)) return false;
    FLDset_ndim(field, ndim);
    FLDset_nspace(field, nspace);

    // All three entries are filled even when ndim is lower, because the spacings and the line
    // shapes below use them too.
    int64_t dims[3];
    for (int a = 0; a < 3; ++a) {
        const std::string d = "dim" + std::to_string(a + 1);
        const std::string f = std::string("downsize_") + "ijk"[a];
        const int64_t host = info.get<int64_t>(d.c_str(), 1);
        const int64_t factor = std::max<int64_t>(info.get<int64_t>(f.c_str(), 1), 1);
        // A host size of 512 with a downsize factor of 8 gives 64 nodes, while 10 with 4 gives 2
        // and is raised to 4. The floor of 4 also keeps the divisors dims - 1 and dims[0] / 2
        // above zero.
        dims[a] = std::max<int64_t>(host / factor, 4);
    }
    if (FLDset_dims(field, dims) != 1) return false;

    const Extents e = extents(info);
    // Distance between neighbouring nodes: n nodes span n - 1 intervals.
    float s[3];
    for (int a = 0; a < 3; ++a) s[a] = (e.max[a] - e.min[a]) / static_cast<float>(dims[a] - 1);

    // A uniform mesh needs just two corners, all minima first and then all maxima. In the plane,
    // extents of 0 to 100 give {0, 0, 100, 100}.
    if (*kind == 0) {
        ArrBlock<float> pts;
        if (!pts.alloc(2 * nspace)) return false;
        for (int c = 0; c < nspace; ++c) {
            pts[c] = e.min[c];
            pts[nspace + c] = e.max[c];
        }
        if (FLDset_points(field, pts.release(), 2 * nspace, OM_SET_ARRAY_FREE) != 1) return false;
    } else if (*kind == 1) {
        // A rectilinear mesh stores one list of points per axis, one after the other: dims of 4
        // and 5 make 9 points, not 20.
        int64_t total = 0;
        for (int a = 0; a < ndim; ++a) total += dims[a];
        ArrBlock<float> pts;
        if (!pts.alloc(total * nspace)) return false;
        // Runs on across the axes, so each list starts where the previous one ended.
        int64_t p = 0;
        for (int a = 0; a < ndim; ++a) {
            for (int64_t i = 0; i < dims[a]; ++i, ++p) {
                // A point starts at the minimum in every coordinate; then only the coordinate of
                // its own axis is moved.
                for (int c = 0; c < nspace; ++c) pts[p * nspace + c] = e.min[c];
                // An axis beyond the space has no coordinate to move, so its points stay at the
                // minimum.
                if (a >= nspace) continue;
                // With a single coordinate the range is spread over all points of the lists
                // together. For ndim 1 that equals the ordinary spacing.
                if (a == 0 && nspace == 1)
                    pts[p * nspace] = e.min[0] + static_cast<float>(i) * (e.max[0] - e.min[0]) /
                                                     static_cast<float>(total < 2 ? 1 : total - 1);
                else
                    pts[p * nspace + a] = e.min[a] + static_cast<float>(i) * s[a];
            }
        }
        if (FLDset_points(field, pts.release(), total * nspace, OM_SET_ARRAY_FREE) != 1) return false;
    } else {
        // A structured mesh gives coordinates for each node, so its array grows with the product
        // of the dimensions.
        int64_t n = 1;
        for (int a = 0; a < ndim; ++a) n *= dims[a];
        ArrBlock<float> xyz;
        if (!xyz.alloc(n * nspace)) return false;
        // Takes three coordinates and keeps the first nspace of them, so the shapes below need not
        // care about the space.
        auto at = [&](int64_t node, float x, float y, float z) {
            const float v[3] = {x, y, z};
            for (int c = 0; c < nspace; ++c) xyz[node * nspace + c] = v[c];
        };
        if (ndim == 3) {
            // The first dimension varies fastest; the node values further down follow the same
            // order.
            int64_t node = 0;
            for (int64_t i = 0; i < dims[2]; ++i)
                for (int64_t j = 0; j < dims[1]; ++j)
                    for (int64_t k = 0; k < dims[0]; ++k)
                        at(node++, e.min[0] + k * s[0], e.min[1] + j * s[1], e.min[2] + i * s[2]);
        } else if (ndim == 2) {
            // The sheet is tilted: z rises with k + j. On 4 by 4 nodes the far corner reaches 6/8
            // of the height. In a two-dimensional space z is dropped and the sheet is flat.
            int64_t node = 0;
            for (int64_t j = 0; j < dims[1]; ++j)
                for (int64_t k = 0; k < dims[0]; ++k)
                    at(node++, e.min[0] + k * s[0], e.min[1] + j * s[1],
                       e.min[2] + (e.max[2] - e.min[2]) * static_cast<float>(k + j) /
                                      static_cast<float>(dims[0] + dims[1]));
        } else if (nspace == 2) {
            // A zigzag line, so that the line shows in the plane.
            const int64_t h = dims[0] / 2;
            // Each half takes every step twice as wide, so that it crosses the whole range with
            // half the nodes. With 10 nodes over 0 to 90, h is 5 and m is 20: the first half goes
            // 0, 20 up to 80, the second 90, 70 down to 10.
            const float m = static_cast<float>(dims[0]) * s[0] / static_cast<float>(h);
            const float l = static_cast<float>(dims[1]) * s[1] / static_cast<float>(h);
            for (int64_t p = 0; p < dims[0]; ++p) {
                // An odd node count leaves one node over; it becomes run 2 and lands back on the
                // starting corner.
                const int64_t run = p < h ? 0 : p < 2 * h ? 1 : 2;
                const float t = static_cast<float>(p - run * h);
                at(p, run == 1 ? e.max[0] - t * m : e.min[0] + t * m, e.min[1] + t * l, 0);
            }
        } else if (nspace == 3 && dims[0] / 4 > 16) {
            // Lines of 68 nodes or more are split into four diagonals through the box. With 70
            // nodes q is 17, so runs start at nodes 0, 17, 34 and 51, and the two left over form
            // run 4.
            const int64_t q = dims[0] / 4;
            const float kx = static_cast<float>(dims[0]) * s[0] / static_cast<float>(q);
            const float ly = static_cast<float>(dims[1]) * s[1] / static_cast<float>(q);
            const float jz = static_cast<float>(dims[2]) * s[2] / static_cast<float>(q);
            for (int64_t p = 0; p < dims[0]; ++p) {
                const int64_t run = std::min<int64_t>(p / q, 4);
                // Counts from the start of the run, so x begins at its minimum again each time.
                const float t = static_cast<float>(p - run * q);
                const float x = e.min[0] + t * kx;
                const float y_up = e.min[1] + t * ly, y_down = e.max[1] - t * ly;
                const float z_up = e.min[2] + t * jz, z_down = e.max[2] - t * jz;
                // The run decides whether y and z rise from their minimum or fall from their
                // maximum.
                switch (run) {
                    case 0: at(p, x, y_up, z_up); break;
                    case 1: at(p, x, y_down, z_down); break;
                    case 2:
                    case 3: at(p, x, y_up, z_down); break;
                    default: at(p, x, y_down, z_up); break;
                }
            }
        } else {
            // Lines in one dimension, and those in three with fewer than 68 nodes, run straight,
            // one spacing of each axis per node.
            for (int64_t i = 0; i < dims[0]; ++i)
                at(i, e.min[0] + i * s[0], e.min[1] + i * s[1], e.min[2] + i * s[2]);
        }
        if (FLDset_coord(field, xyz.release(), n * nspace, OM_SET_ARRAY_FREE) != 1) return false;
    }

    // Counts the nodes again for the values. As each dimension is at least 4, n satisfies what
    // set_ramp requires.
    int64_t n = 1;
    for (int a = 0; a < ndim; ++a) n *= dims[a];
    // Here veclen is the number of components, each a scalar: a veclen of 3 gives three components
    // with their own label, minimum and maximum.
    const int ncomp = std::max(info.get("veclen", 0), 0);
    const int type = info.get("data_type", 0);
    const auto lo = doubles(info, "min_val", static_cast<size_t>(ncomp), 0.0);
    const auto hi = doubles(info, "max_val", static_cast<size_t>(ncomp), 100.0);
    // The count goes in first, because the calls in the loop address components by index.
    FLDset_node_data_ncomp(field, ncomp);
    for (int c = 0; c < ncomp; ++c) {
        const std::optional<std::string> label = info.get_string("label", c);
        FLDset_node_data_comp(field, c, 1, label ? label->c_str() : "", nullptr);
        if (type >= DTYPE_BYTE && type <= DTYPE_LONG) FLDset_node_data_type(field, c, type);
        if (!set_typed_ramp(field, c, type, n, lo[static_cast<size_t>(c)], hi[static_cast<size_t>(c)]))
            return false;
    }
    return true;
}

// ---- unstructured ----

struct Components {
    // True as soon as a list of lengths exists, even one with a count of 0. It decides whether the
    // mesh type includes data at all, which count alone could not tell.
    bool described = false;
    // The four lists below hold exactly this many entries.
    int count = 0;
    std::vector<int> veclen;
    std::vector<double> min, max;
    std::vector<std::string> labels;
};

// The lengths array starts with the count: {2, 1, 3} means a scalar and a vector of three. {5, 1,
// 3} is cut to the same two components, since only two lengths follow.
Components components(const Params& info, const char* lens, const char* lo, const char* hi,
                      const char* labels) {
    Components c;
    const auto v = info.get_array<int>(lens);
    if (!v) return c;
    c.described = true;
    // The lengths follow the count: a count beyond them is cut to what they describe.
    c.count = std::clamp<int>(v[0], 0, static_cast<int>(v.size() - 1));
    for (int i = 0; i < c.count; ++i) c.veclen.push_back(std::max(v[1 + i], 1));
    // The default range is -100 to 100 here, unlike the 0 to 100 of structured data.
    c.min = doubles(info, lo, static_cast<size_t>(c.count), -100.0);
    c.max = doubles(info, hi, static_cast<size_t>(c.count), 100.0);
    for (int i = 0; i < c.count; ++i) c.labels.push_back(info.get_string(labels, i).value_or(""));
    return c;
}

// One pattern of cells between two neighbouring node layers; build_unstructured repeats it for the
// three gaps between four layers.
struct CellTemplate {
    const char* name;       // as a data set's description names it
    const char* set_type;   // the field's cell-set type
    // Cells per gap between layers. 0 marks points, which get one cell per node instead.
    int per_layer;
    int nodes;
    // Holds per_layer times nodes entries. Numbers 0 to 3 are the nodes of the lower layer, 4 to 7
    // those of the upper one.
    int conn[8];
};

// The order must match the first eight names in cell_kind, and entry 2 must stay the triangle,
// which is the default for a set without a name.
const CellTemplate kCells[] = {
    {"pt", "Point", 0, 1, {}},
    {"line", "Line", 1, 2, {0, 7}},
    {"tri", "Tri", 2, 3, {0, 3, 7, 0, 7, 4}},
    {"quad", "Quad", 1, 4, {1, 5, 6, 2}},
    {"tet", "Tet", 1, 4, {0, 1, 4, 2}},
    {"pyr", "Pyr", 1, 5, {0, 1, 5, 4, 2}},
    {"prism", "Prism", 1, 6, {0, 1, 4, 2, 3, 6}},
    {"hex", "Hex", 1, 8, {0, 1, 5, 4, 2, 3, 7, 6}},
};

// The kind of a named set: the first name of the list that begins with the whole name (a
// second-order name as its first-order kind); "pt" when none does.
const CellTemplate& cell_kind(const std::string& name) {
    // Seven second-order names follow the eight first-order ones, without a point, so i - 7 leads
    // back: "tri2" is at 9 and gives entry 2. Since the list entry must begin with the given name,
    // "pr" finds "prism", while "tet10" finds nothing and becomes points.
    static const char* const kNames[] = {"pt", "line", "tri", "quad", "tet", "pyr", "prism", "hex",
                                         "line2", "tri2", "quad2", "tet2", "pyr2", "prism2", "hex2"};
    for (int i = 0; i < 15; ++i)
        if (std::string_view(kNames[i]).starts_with(name)) return kCells[i < 8 ? i : i - 7];
    return kCells[0];
}

// Builds 16 nodes, four layers of four, and lays one cell set per named type over them.
bool build_unstructured(OMobj_id module, const char* name, const Params& info) {
    const Extents e = extents(info);
    const Components node = components(info, "node_veclen", "node_min_val", "node_max_val", "node_labels");
    const Components cell = components(info, "cell_veclen", "cell_min_val", "cell_max_val", "cell_labels");
    // Cell data brings Node_Data along even when no node data is described.
    const char* types = node.described ? (cell.described ? "Mesh Cell_Data Node_Data" : "Mesh Node_Data")
                                        : (cell.described ? "Mesh Cell_Data Node_Data" : "Mesh");
    const OMobj_id field = FLDcreate(module, types, name);
    if (OMis_null_obj(field)) return false;
    FLDset_nspace(field, 3);

    ArrBlock<float> xyz;
    if (!xyz.alloc(48)) return false;
    for (int layer = 0; layer < 4; ++layer)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
                // The node number is 4 * layer + 2 * j + k, which the connectivity templates rely
                // on. Layer 2, j 1, k 0 is node 10, with its coordinates from element 30.
                float* p = &xyz[3 * (4 * layer + 2 * j + k)];
                p[0] = e.min[0] + static_cast<float>(k) * (e.max[0] - e.min[0]);
                p[1] = e.min[1] + static_cast<float>(j) * (e.max[1] - e.min[1]);
                // Four layers make three gaps: for z from 0 to 90 they lie at 0, 30, 60 and 90.
                p[2] = e.min[2] + static_cast<float>(layer) * (e.max[2] - e.min[2]) / 3;
            }
    FLDset_nnodes(field, 16);
    if (node.described) FLDset_node_data_ncomp(field, 0);
    if (FLDset_coord(field, xyz.release(), 48, OM_SET_ARRAY_FREE) != 1) return false;

    if (node.described) {
        FLDset_node_data_ncomp(field, node.count);
        for (int c = 0; c < node.count; ++c) {
            const int v = node.veclen[static_cast<size_t>(c)];
            FLDset_node_data_comp(field, c, v, node.labels[static_cast<size_t>(c)].c_str(), nullptr);
            FLDset_node_data_type(field, c, DTYPE_FLOAT);
            ArrBlock<float> vals;
            if (!vals.alloc(16 * v)) return false;
            const double lo = node.min[static_cast<size_t>(c)], hi = node.max[static_cast<size_t>(c)];
            // The ramp runs over the nodes, from the minimum at node 0 to the maximum at node 15;
            // all elements of a vector get the same value.
            for (int k = 0; k < 16; ++k)
                for (int i = 0; i < v; ++i) vals[k * v + i] = static_cast<float>(lo + k * (hi - lo) / 15);
            if (FLDset_node_data(field, c, vals.release(), DTYPE_FLOAT, 16 * v, OM_SET_ARRAY_FREE) != 1)
                return false;
        }
    }

    std::vector<std::string> names = info.get_strings("cell_type");
    std::vector<const CellTemplate*> kinds;
    for (const std::string& n : names) kinds.push_back(&cell_kind(n));
    if (kinds.empty()) kinds.push_back(&kCells[2]);  // a set without a name: triangles

    // The sets share the same nodes. Each is fetched by its position right after it is added, so s
    // must count along with the sets.
    for (size_t s = 0; s < kinds.size(); ++s) {
        const CellTemplate& k = *kinds[s];
        if (FLDadd_cell_set(field, k.set_type) != 1) return false;
        OMobj_id set = OMnull_obj;
        if (FLDget_cell_set(field, static_cast<int>(s), &set) != 1) return false;
        // Points give 16 cells, triangles 2 per gap and so 6, the other kinds 3.
        const int64_t ncells = k.per_layer == 0 ? 16 : 3 * k.per_layer;
        ArrBlock<int64_t> conn;
        if (!conn.alloc(ncells * k.nodes)) return false;
        if (k.per_layer == 0) {
            for (int i = 0; i < 16; ++i) conn[i] = i;
        } else {
            int64_t p = 0;
            // Each gap shifts the pattern by the four nodes of a layer. A line goes 0-7, 4-11,
            // 8-15, and the highest index is 7 + 8 = 15, the last node.
            for (int m = 0; m < 3; ++m)
                for (int i = 0; i < k.per_layer * k.nodes; ++i) conn[p++] = k.conn[i] + 4 * m;
        }
        FLDset_ncells(set, ncells);
        if (FLDset_node_connect(set, conn.release(), ncells * k.nodes, OM_SET_ARRAY_FREE) != 1)
            return false;
        // Each set carries all the described cell components, with its own values.
        const int ncomp = cell.described ? cell.count : 0;
        FLDset_cell_data_ncomp(set, ncomp);
        for (int c = 0; c < ncomp; ++c) {
            const int w = cell.veclen[static_cast<size_t>(c)];
            FLDset_cell_data_comp(set, c, w, cell.labels[static_cast<size_t>(c)].c_str(), nullptr);
            FLDset_cell_data_type(set, c, DTYPE_FLOAT);
            ArrBlock<float> vals;
            if (!vals.alloc(ncells * w)) return false;
            const double lo = cell.min[static_cast<size_t>(c)], hi = cell.max[static_cast<size_t>(c)];
            const double div = static_cast<double>(ncells < 2 ? 1 : ncells - 1);
            // The ramp runs over the cells of this set: with three cells and the default range
            // they hold -100, 0 and 100.
            for (int64_t i = 0; i < ncells; ++i)
                for (int j = 0; j < w; ++j)
                    vals[i * w + j] = static_cast<float>(lo + static_cast<double>(i) * (hi - lo) / div);
            if (FLDset_cell_data(set, c, vals.release(), DTYPE_FLOAT, ncells * w, OM_SET_ARRAY_FREE) != 1)
                return false;
        }
    }
    return true;
}

// ---- box of triangles ----

bool build_box(OMobj_id module, const char* name, const Params& info) {
    // Shows nothing but the extents: eight corners and twelve triangles, with no values.
    const Extents e = extents(info);
    const OMobj_id field = FLDcreate(module, "Mesh", name);
    if (OMis_null_obj(field)) return false;
    FLDset_nspace(field, 3);
    FLDset_nnodes(field, 8);
    ArrBlock<float> xyz;
    if (!xyz.alloc(24)) return false;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 2; ++k) {
                // The bits of the corner number tell its place: 1 for the x maximum, 2 for y, 4
                // for z. Corner 5 is therefore at maximum x and z and minimum y.
                float* p = &xyz[3 * (4 * i + 2 * j + k)];
                p[0] = e.min[0] + static_cast<float>(k) * (e.max[0] - e.min[0]);
                p[1] = e.min[1] + static_cast<float>(j) * (e.max[1] - e.min[1]);
                p[2] = e.min[2] + static_cast<float>(i) * (e.max[2] - e.min[2]);
            }
    if (FLDset_coord(field, xyz.release(), 24, OM_SET_ARRAY_FREE) != 1) return false;
    // Two triangles for each of the six faces, numbered by the corner bits above. The first two
    // cover the face at minimum z.
    static const int64_t kTris[36] = {0, 1, 2, 1, 2, 3, 0, 1, 4, 4, 1, 5, 1, 3, 5, 3, 5, 7,
                                      3, 2, 7, 2, 7, 6, 0, 2, 4, 2, 4, 6, 4, 7, 6, 4, 5, 7};
    if (FLDadd_cell_set(field, "Tri") != 1) return false;
    OMobj_id set = OMnull_obj;
    if (FLDget_cell_set(field, 0, &set) != 1) return false;
    FLDset_ncells(set, 12);
    // The table is static and must not be freed, so it is copied, unlike the allocated arrays
    // elsewhere that are handed over. The cast only satisfies the parameter type.
    return FLDset_node_connect(set, const_cast<int64_t*>(kTris), 36, OM_SET_ARRAY_COPY) == 1;
}

// A null target clears the reference; a missing output is passed over.
void refer(OMobj_id out, OMobj_id target) {
    if (OMis_null_obj(out)) return;
    OMset_obj_ref(out, target, 0);
}

}  // namespace fe_placeholder_impl

int FEKTDummyDataInst(OMobj_id obj, int, int) {
    using namespace fe_placeholder_impl;
    // The first update therefore builds out_1.
    Params(obj).set("link_index", 0);
    return 1;
}

int FEKTDummyDataDeinst(OMobj_id, int, int) { return 1; }

int FEKTDummyDataUpdate(OMobj_id obj, int, int) {
    using namespace fe_placeholder_impl;
    const Params p(obj);
    const int link = p.get("link_index", 0);
    // An inactive module returns before anything changes, so its last field stays linked.
    if (p.get("active", 0) == 0) return 1;
    const std::optional<std::string> type = p.get_string("data_type");
    if (!type) return 1;
    const char* name = link == 0 ? "out_1" : "out_2";
    const char* other = link == 0 ? "out_2" : "out_1";
    // A field of this name left from before (a failed build) makes room for the new one.
    if (const OMobj_id old = p.find(name); !OMis_null_obj(old)) OMuser_destroy_obj(old);
    const Params info(p.object("info_params"));
    // Case is ignored. Any other type builds nothing, yet the steps below still run, so the output
    // is emptied and the previous field removed.
    if (strcasecmp(type->c_str(), "field") == 0)
        build_structured(obj, name, info);
    else if (strcasecmp(type->c_str(), "ucd") == 0)
        build_unstructured(obj, name, info);
    else if (strcasecmp(type->c_str(), "triangle") == 0)
        build_box(obj, name, info);

    // Cleared first and set only if a field of the new name exists, so the output does not go on
    // showing the previous data when nothing was built.
    const OMobj_id out = p.find("out");
    refer(out, OMnull_obj);
    if (const OMobj_id built = p.find(name); !OMis_null_obj(built)) refer(out, built);
    // Deleted only now, when the output no longer refers to it.
    if (!OMis_null_obj(p.find(other))) OMparse_buffer(obj, (std::string("-") + other + ";\n").c_str(), 0);
    // Swaps the roles of the two names for the next update.
    p.set("link_index", link == 0 ? 1 : 0);
    p.set("update", 1);
    return 1;
}
