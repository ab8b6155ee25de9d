// Colour maps in text files, and preset colour maps. A colour-map file is the point count and the
// data range on its first line ("3 0 1000.5"), then one line per point: x, y and three colour
// components in fixed notation with six decimals. A file is read whole and checked before the
// point mesh is touched, so that a file that is no colour map changes nothing; a save checks
// everything before it opens its file, so that a refused save leaves the old file as it was.
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/fld/fld.h"
#include "src/cmap/cmap_classes.h"
#include "src/cmap/cmap_status.h"
#include "src/cmap/cmap_util.h"
#include "src/io/file_open.h"
#include "src/io/output_file.h"

using kt_cmap::has;

namespace {

constexpr const char kRoutine[] = "modSaveLoadColorMap";

// The point mesh a member stands for: the object its reference leads to, or the member itself.
OMobj_id mesh_of(const OMXobj& member) {
    const OMobj_id id = member.obj_id();
    OMobj_id target = OMnull_obj;
    if (has(id) && OMget_obj_val(id, &target) == 1 && has(target)) return target;
    return id;
}

std::string text_of(const OMXstr& s) {
    char* t = nullptr;
    if (s.get_str_val(&t) != 1 || !t) return {};
    std::string out = t;
    std::free(t);
    return out;
}

// Makes the mesh a 2-D colour map of n points with one RGB component and a point cell each.
bool shape_mesh(OMobj_id mesh, OMXlong& nnodes, int64_t n) {
    int nspace = 0, ncomp = 0, veclen = 0;
    if (FLDget_nspace(mesh, &nspace) != 1 || nspace != 2) FLDset_nspace(mesh, 2);
    if (nnodes.set_long_val(n) != 1) return false;
    kt_cmap::set_point_cells(mesh);
    if (FLDget_node_data_ncomp(mesh, &ncomp) != 1 || ncomp != 1) FLDset_node_data_ncomp(mesh, 1);
    if (FLDget_node_data_veclen(mesh, 0, &veclen) != 1 || veclen != 3) FLDset_node_data_veclen(mesh, 0, 3);
    return true;
}

// The coordinates and colours of a colour-map mesh, fetched for writing (every value is written
// anew, as floats).
struct WritableMap {
    ArrBlock<float> xy, rgb;
};

bool fetch_for_writing(OMobj_id mesh, WritableMap& m, const char* file, const char* coord_what,
                       const char* rgb_what) {
    int64_t size = 0;
    float* p = nullptr;
    if (FLDget_coord(mesh, &p, &size, OM_GET_ARRAY_WR) != 1) p = nullptr;
    m.xy = ArrBlock<float>(p, size);
    if (!CMAP_POINTER(m.xy.get(), file, coord_what)) return false;
    int type = DTYPE_FLOAT;
    float* q = nullptr;
    if (FLDget_node_data(mesh, 0, &type, &q, &size, OM_GET_ARRAY_WR) != 1 || type != DTYPE_FLOAT) {
        if (q) ArrBlock<float>(q, size).reset();
        q = nullptr;
    }
    m.rgb = ArrBlock<float>(q, size);
    return CMAP_POINTER(m.rgb.get(), file, rgb_what);
}

struct MapPoint {
    float v[5];
};

// The names of a point's five values, in the order of a line.
constexpr const char* kPointValues[5] = {"x", "y", "red", "green", "blue"};

// The first of n values that is not a finite number, or -1.
int first_not_finite(const float* v, int n) {
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(v[k])) return k;
    return -1;
}

// One line of the file without its line end; false at the end of the file.
bool read_line(FILE* fp, std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(fp)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return c != EOF || !line.empty();
}

}  // namespace

int modSaveLoadColorMap::save(int, int) {
    const std::string name = text_of(filename);
    if (name.empty()) return 0;
    const OMobj_id mesh = mesh_of(point_mesh);
    int ncomp = 0, veclen = 0, nspace = 0;
    if (FLDget_node_data_ncomp(mesh, &ncomp) != 1 || ncomp != 1) return 0;
    if (FLDget_node_data_veclen(mesh, 0, &veclen) != 1 || veclen != 3) return 0;
    if (FLDget_nspace(mesh, &nspace) != 1 || nspace != 2) return 0;
    const int64_t n = point_mesh.nnodes;

    int64_t ncoord = 0, nrgb = 0;
    float* p = nullptr;
    if (FLDget_coord(mesh, &p, &ncoord, OM_GET_ARRAY_RD) != 1) p = nullptr;
    const ArrBlock<float> xy(p, ncoord);
    if (!CMAP_POINTER(xy.get(), kt_cmap::kSaveLoadFile, "Failed to get point mesh coordinate array")) return 0;
    float* q = nullptr;
    if (FLDget_node_data_n(mesh, 0, &q, &nrgb, OM_GET_ARRAY_RD) != 1) q = nullptr;
    const ArrBlock<float> rgb(q, nrgb);
    if (!CMAP_POINTER(rgb.get(), kt_cmap::kSaveLoadFile, "Failed to get point mesh node data array")) return 0;
    if (n < 0 || ncoord < 2 * n || nrgb < 3 * n) {
        ERRverror(kRoutine, ERR_ERROR, "cannot write \"%s\": the point mesh has fewer values than its %" PRId64 " points",
                  name.c_str(), n);
        return 0;
    }

    // A value that is not a finite number would be written as a word no load takes back: the
    // file that was there is kept instead.
    const double range[2] = {static_cast<double>(min), static_cast<double>(max)};
    for (int k = 0; k < 2; ++k) {
        if (std::isfinite(range[k])) continue;
        ERRverror(kRoutine, ERR_ERROR, "cannot write \"%s\": the %s of its range is %g, not a finite number",
                  name.c_str(), k == 0 ? "minimum" : "maximum", range[k]);
        return 0;
    }
    for (int64_t i = 0; i < n; ++i) {
        const float v[5] = {xy.get()[2 * i], xy.get()[2 * i + 1], rgb.get()[3 * i], rgb.get()[3 * i + 1],
                            rgb.get()[3 * i + 2]};
        const int k = first_not_finite(v, 5);
        if (k < 0) continue;
        ERRverror(kRoutine, ERR_ERROR,
                  "cannot write \"%s\": the %s of point %" PRId64 " is %g, not a finite number", name.c_str(),
                  kPointValues[k], i, static_cast<double>(v[k]));
        return 0;
    }

    std::string text;
    char line[256];
    std::snprintf(line, sizeof line, "%" PRId64 " %.10g %.10g\n", n, static_cast<double>(min), static_cast<double>(max));
    text += line;
    for (int64_t i = 0; i < n; ++i) {
        const float* c = xy.get() + 2 * i;
        const float* k = rgb.get() + 3 * i;
        std::snprintf(line, sizeof line, "%f %f %f %f %f\n", c[0], c[1], k[0], k[1], k[2]);
        text += line;
    }

    std::string path;
    if (!kt_io::expand_name(name.c_str(), path)) return 0;
    kt_io::OutputFile out = kt_io::OutputFile::open(path.c_str(), "w");
    if (!out) {
        ERRverror(kRoutine, ERR_ERROR, "cannot write \"%s\": %s", name.c_str(), out.why().c_str());
        return 0;
    }
    out.text(text.c_str());
    if (!out.close()) {
        ERRverror(kRoutine, ERR_ERROR, "could not write all of \"%s\": %s", name.c_str(), out.why().c_str());
        return 0;
    }
    return 1;
}

int modSaveLoadColorMap::load(int, int) {
    const std::string name = text_of(filename);
    if (name.empty()) return 0;
    std::string path;
    if (!kt_io::expand_name(name.c_str(), path)) return 0;
    FILE* fp = kt_io::open_input(path);
    if (!fp) {
        ERRverror(kRoutine, ERR_ERROR, "cannot read \"%s\": %s", name.c_str(),
                  kt_io::why_unopened(path, errno).c_str());
        return 0;
    }
    struct Close {
        FILE* f;
        ~Close() { std::fclose(f); }
    } close{fp};

    std::string line;
    long long count = 0;
    float lo = 0.0f, hi = 0.0f;
    int used = 0;
    if (!read_line(fp, line) || std::sscanf(line.c_str(), "%lld %f %f%n", &count, &lo, &hi, &used) != 3) {
        ERRverror(kRoutine, ERR_ERROR, "\"%s\" is no colour map: its first line is not a point count and a range",
                  name.c_str());
        return 0;
    }
    if (count <= 0) {
        ERRverror(kRoutine, ERR_ERROR, "\"%s\" is no colour map: it gives %lld points", name.c_str(), count);
        return 0;
    }
    const float range[2] = {lo, hi};
    if (const int k = first_not_finite(range, 2); k >= 0) {
        ERRverror(kRoutine, ERR_ERROR, "\"%s\": the %s of its range (line 1) is %g, not a finite number",
                  name.c_str(), k == 0 ? "minimum" : "maximum", static_cast<double>(range[k]));
        return 0;
    }
    // The count is believed only as far as the file bears it out: the points are read before
    // anything is sized by it.
    std::vector<MapPoint> points;
    points.reserve(static_cast<size_t>(std::min<long long>(count, 4096)));
    for (long long i = 0; i < count; ++i) {
        if (!read_line(fp, line)) {
            ERRverror(kRoutine, ERR_ERROR, "\"%s\" ends after %lld of its %lld points", name.c_str(), i, count);
            return 0;
        }
        MapPoint pt{};
        if (std::sscanf(line.c_str(), "%f %f %f %f %f", &pt.v[0], &pt.v[1], &pt.v[2], &pt.v[3], &pt.v[4]) != 5) {
            ERRverror(kRoutine, ERR_ERROR, "\"%s\": line %lld does not hold the five numbers of a point",
                      name.c_str(), i + 2);
            return 0;
        }
        if (const int k = first_not_finite(pt.v, 5); k >= 0) {
            ERRverror(kRoutine, ERR_ERROR, "\"%s\": the %s of line %lld is %g, not a finite number",
                      name.c_str(), kPointValues[k], i + 2, static_cast<double>(pt.v[k]));
            return 0;
        }
        points.push_back(pt);
    }

    const OMobj_id mesh = mesh_of(point_mesh);
    const int64_t n = static_cast<int64_t>(points.size());
    if (!shape_mesh(mesh, point_mesh.nnodes, n)) return 0;
    WritableMap m;
    if (!fetch_for_writing(mesh, m, kt_cmap::kSaveLoadFile, "Failed to get point mesh coordinate array",
                           "Failed to get point mesh node data array"))
        return 0;
    if (m.xy.size() < 2 * n || m.rgb.size() < 3 * n) return 0;
    for (int64_t i = 0; i < n; ++i) {
        const MapPoint& pt = points[static_cast<size_t>(i)];
        m.xy.get()[2 * i] = pt.v[0];
        m.xy.get()[2 * i + 1] = pt.v[1];
        for (int k = 0; k < 3; ++k) m.rgb.get()[3 * i + k] = pt.v[2 + k];
    }
    m.xy.reset();
    m.rgb.reset();
    if (static_cast<int>(rescale) == 0) {
        min = lo;
        max = hi;
    }
    regen = 1;
    return 1;
}

int ColorMap_preset_load::load(int, int seq) {
    int64_t m = 0;
    float* p = nullptr;
    if (OMget_array_sz_n(preset.obj_id(), DTYPE_FLOAT, &p, &m, OM_GET_ARRAY_RD) != 1) p = nullptr;
    const ArrBlock<float> values(p, m);
    if (!values) {
        ERRverror(kt_cmap::kPresetFile, ERR_ERROR, "Can't get preset array.");
        return 0;
    }
    const OMobj_id mesh = mesh_of(point_mesh);
    const int64_t n = point_mesh.nnodes;
    // The preset's x fractions span the map's current x range; an empty map spans 0..255, the
    // range of a datamap builder's map field.
    float xmin = 0.0f, xmax = 255.0f;
    if (n > 0) {
        int64_t ncoord = 0;
        float* c = nullptr;
        if (FLDget_coord(mesh, &c, &ncoord, OM_GET_ARRAY_RD) != 1) c = nullptr;
        const ArrBlock<float> xy(c, ncoord);
        if (!CMAP_POINTER(xy.get(), kt_cmap::kPresetFile, "Can't get the coordinate array")) return 0;
        const int64_t have = std::min(n, ncoord / 2);
        if (have > 0) xmin = xmax = xy.get()[0];
        for (int64_t i = 1; i < have; ++i) {
            xmin = std::min(xmin, xy.get()[2 * i]);
            xmax = std::max(xmax, xy.get()[2 * i]);
        }
    }
    // Only a new preset replaces the map: running again without one rewrites nothing.
    if (OMchanged(preset.obj_id(), seq) != 1) return 1;
    const int64_t count = m / 5;
    if (!shape_mesh(mesh, point_mesh.nnodes, count)) return 0;
    WritableMap w;
    if (!fetch_for_writing(mesh, w, kt_cmap::kPresetFile, "Can't get the coordinate array",
                           "Can't get the node data (RGB) array"))
        return 0;
    if (w.xy.size() < 2 * count || w.rgb.size() < 3 * count) return 0;
    for (int64_t j = 0; j < count; ++j) {
        const float* v = values.get() + 5 * j;
        w.xy.get()[2 * j] = (xmax - xmin) * v[0] + xmin;
        w.xy.get()[2 * j + 1] = v[1];
        for (int k = 0; k < 3; ++k) w.rgb.get()[3 * j + k] = v[2 + k];
    }
    return 1;
}
