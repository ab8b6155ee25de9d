#include "src/georead/geom_reader.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/file.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/geom/geom_field.h"
#include "src/geom/geom_file.h"
#include "src/geom/geom_graph.h"
#include "src/geom/geom_io.h"
#include "src/geom/geom_normals.h"
#include "src/geom/geom_obj.h"
#include "src/georead/kgf_reader.h"
#include "src/io/command.h"
#include "src/io/file_open.h"
#include "src/ncobj/nc_object.h"

namespace {

constexpr const char* kGeomRoutine = "KTread geom";

bool has_geometry(const GEOMobj* o) {
    if (o->type == GEOM_SPHERE) return o->sphere.verts.n > 0;
    if (o->type != GEOM_POLYTRI) return false;
    const GEOMpolytri& t = o->polytri;
    for (int64_t i = 0; i < t.npts; ++i)
        if (t.ptverts[i].n > 0) return true;
    for (int64_t i = 0; i < t.npls; ++i)
        if (t.plverts[i].n > 0) return true;
    return t.dlverts.n > 0;
}

bool named(const char* s) {
    return s && *s;
}

// The name of object k in "names".
std::string object_name(const GEOMobj* o, const std::string& base, int k) {
    if (named(o->groupname) && named(o->name)) return std::string(o->groupname) + "_" + o->name;
    if (named(o->groupname)) return o->groupname;
    if (named(o->name)) return o->name;
    return base + "_" + std::to_string(k);
}

struct Box {
    float min[3] = {1e30f, 1e30f, 1e30f};
    float max[3] = {-1e30f, -1e30f, -1e30f};
    void take(const float* extent) {
        for (int i = 0; i < 3; ++i) {
            min[i] = std::min(min[i], extent[2 * i]);
            max[i] = std::max(max[i], extent[2 * i + 1]);
        }
    }
};

// The objects read, released on every path.
struct Objects {
    std::vector<GEOMobj*> list;
    ~Objects() {
        for (GEOMobj* o : list) GEOMdestroy_obj(o);
    }
};

bool interrupted(int percent) {
    int stop = 0;
    OMstatus_check(std::min(percent, 100), "", &stop);
    return stop != 0;
}

int not_read() {
    ERRerror(kGeomRoutine, 0, ERR_ERROR, "Geometry was not read");
    return -1;
}

int to_fields(OMobj_id obj, const std::vector<GEOMobj*>& objs, const char* file) {
    const kt::om::Params p(obj);
    const OMobj_id names = p.find("names");
    const OMobj_id fields = p.find("fields");
    if (OMis_null_obj(names) || OMis_null_obj(fields)) {
        ERRverror(kGeomRoutine, ERR_ERROR, "reader has no \"fields\" and \"names\" for \"%s\"",
                  file);
        return -1;
    }
    const int count = static_cast<int>(objs.size());
    OMbegin_op();
    p.set("one_obj", 0);
    OMset_array_size(names, count);
    OMset_array_size(fields, count);
    OMend_op();
    const char* b = FILEget_base_name(file);
    const std::string base = b ? b : "";
    int r = 0;
    OMbegin_op();
    for (int k = 0; k < count; ++k) {
        OMobj_id elem = OMnull_obj;
        if (OMget_array_val(fields, k, &elem, OM_GET_ARRAY_WR) != 1) break;
        if (count % 16 != 0 && interrupted(static_cast<int>(float(count) * (100.0f / count)))) {
            OMend_op();
            return not_read();
        }
        GEOMobj* o = objs[size_t(k)];
        OMset_str_array_val(names, k, object_name(o, base, k).c_str());
        r = GEOMobjs_to_field(1, &o, elem);
        if (r != 1) break;
        const float lo[3] = {o->extent[0], o->extent[2], o->extent[4]};
        const float hi[3] = {o->extent[1], o->extent[3], o->extent[5]};
        FLDset_coord_extent(elem, lo, hi, 3);
    }
    OMend_op();
    return r;
}

}  // namespace

int KTread_geom(const char* file, FILE* fp, OMobj_id obj, OMobj_id out, int) {
    if (!fp) {
        ERRerror(kGeomRoutine, 0, ERR_ERROR, "Could not open geom file");
        return -1;
    }
    // An old KGF text becomes a binary geometry file through the external converter.
    kt_io::Converter converter;
    FILE* in = fp;
    if (KTkgf_check_file_version(file, "# Keltrova Geom", 1.11f)) {
        const std::string command = "kgf2geo < " + KTquote_arg(file ? file : "");
        std::string why;
        in = kt_io::open_converted_input(command.c_str(), converter, &why);
        if (!in) {
            ERRverror(kGeomRoutine, ERR_ERROR, "Could not open geom file \"%s\": %s", file,
                      why.c_str());
            return -1;
        }
    }
    std::rewind(in);
    OMstatus_check(10, "", nullptr);
    Box box;
    Objects objs;
    int with_names = 0, nonempty = 0;
    int result = 0;
    bool stopped = false;
    // One stream over the whole file, quiet: a damaged record is told once, naming the file.
    ZIVunixio* stream = ZIVunixio_create(fileno(in));
    std::string damage;
    if (stream) {
        ZIVunixio_set_proto_version(stream, 10);
        stream->quiet = 1;
    }
    for (int j = 0; stream && j < kKTgeomMaxObjects; ++j) {
        GEOMobj* o = GEOMread_record(stream, 0, 10, &damage);
        if (!o) break;
        objs.list.push_back(o);
        if (j % 16 != 0 && interrupted(j * 10)) {
            stopped = true;
            break;
        }
        if (o->type == GEOM_MESH)
            GRMconvert_mesh_to_polytri(o, 3);
        else if (o->type == GEOM_POLYHEDRON)
            GEOMcvt_polyh_to_polytri(o, 3);
        if (named(o->name) || named(o->groupname)) ++with_names;
        if (has_geometry(o)) {
            GEOMupdate_extent(o);
            box.take(o->extent);
            ++nonempty;
        }
    }
    if (stream) ZIVunixio_close(stream);
    if (!damage.empty())
        ERRverror(kGeomRoutine, ERR_ERROR, "\"%s\" is damaged after %d objects: %s", file,
                  static_cast<int>(objs.list.size()), damage.c_str());
    if (stopped) {
        result = not_read();
    } else if (objs.list.empty()) {
        if (damage.empty())
            ERRverror(kGeomRoutine, ERR_ERROR, "no geometry objects in \"%s\"", file);
        result = -1;
    } else if (with_names == 0 && nonempty == 0) {
        // Labels alone (or empty objects) make no field.
        ERRverror(kGeomRoutine, ERR_ERROR, "no object of \"%s\" has geometry to show", file);
        result = -1;
    } else if (with_names == 0) {
        result = GEOMobjs_to_field(static_cast<int>(objs.list.size()), objs.list.data(), out);
        if (result == 1) {
            FLDset_coord_extent(out, box.min, box.max, 3);
            kt::om::Params(obj).set("one_obj", 1);
        } else {
            result = -1;  // reported by the conversion
        }
    } else {
        result = to_fields(obj, objs.list, file);
        if (result == 0) result = -1;
    }
    if (result == 1 && nonempty == 0) result = 0;
    if (in != fp) {
        std::string why;
        kt_io::close_stream(in, false, &converter, &why);
    }
    return result;
}

// ---- KVG ----

namespace {

constexpr const char* kKvgMarker = "# Keltrova 4.0 KVG Colormap Info.";
constexpr const char* kKvgRoutine = "KTread_kvgeo";

struct Trailer {
    int color_size = 256;
    double curmin = 0, curmax = 255;
    double min_col_val = 0, max_col_val = 255;
    double min_hsv[3] = {0.67, 1, 1};
    double max_hsv[3] = {0, 1, 1};
};

// The next line, at most 255 characters of it kept; false at the end.
bool next_line(FILE* fp, std::string& line, long* number) {
    line.clear();
    int c = std::getc(fp);
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::getc(fp))
        if (line.size() < 255) line += static_cast<char>(c);
    ++*number;
    return true;
}

// A line of the file as a message shows it: control characters as "?", cut at 40 characters.
std::string shown(const std::string& line) {
    std::string out;
    for (const char c : line.substr(0, 40)) out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    return line.size() > 40 ? out + "..." : out;
}

// What one trailer line holds.
enum class LineValues { Read, Missing, Refused };

// The numbers of one trailer line read with format into a, b and c (a colour map's reals, which
// must be finite: "nan" and "inf" are numbers to the format, but no colour map has a place for
// them).
LineValues line_values(const std::string& line, const char* format, int n, double* a, double* b,
                       double* c) {
    double v[3] = {};
    if (std::sscanf(line.c_str(), format, &v[0], &v[1], &v[2]) != n) return LineValues::Missing;
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(v[k])) return LineValues::Refused;
    *a = v[0];
    if (b) *b = v[1];
    if (c) *c = v[2];
    return LineValues::Read;
}

// Reads the trailer when there is one; true when the marker was found. A value no colour map can
// have refuses the trailer: *why names its line.
bool read_trailer(FILE* fp, Trailer& t, std::string* why) {
    std::string line;
    long number = 0;
    bool found = false;
    while (next_line(fp, line, &number))
        if (line.compare(0, std::strlen(kKvgMarker), kKvgMarker) == 0) {
            found = true;
            break;
        }
    if (!found) return false;
    // A line that does not hold its numbers ends the reading: the values after it keep their
    // defaults.
    if (!next_line(fp, line, &number)) return true;
    char* end = nullptr;
    errno = 0;
    const long long count = std::strtoll(line.c_str(), &end, 10);
    if (end == line.c_str()) return true;
    if (errno == ERANGE || count < 1 || count > INT_MAX) {
        *why = "line " + std::to_string(number) + " (\"" + shown(line) +
               "\") gives no number of colours";
        return true;
    }
    t.color_size = static_cast<int>(count);
    const struct {
        const char* format;
        int n;
        double *a, *b, *c;
    } lines[] = {
        {"%lf %lf", 2, &t.curmin, &t.curmax, nullptr},
        {"%lf %lf", 2, &t.min_col_val, &t.max_col_val, nullptr},
        {"%lf %lf %lf", 3, &t.min_hsv[0], &t.min_hsv[1], &t.min_hsv[2]},
        {"%lf %lf %lf", 3, &t.max_hsv[0], &t.max_hsv[1], &t.max_hsv[2]},
    };
    for (const auto& l : lines) {
        if (!next_line(fp, line, &number)) break;
        const LineValues got = line_values(line, l.format, l.n, l.a, l.b, l.c);
        if (got == LineValues::Missing) break;
        if (got == LineValues::Refused) {
            *why = "line " + std::to_string(number) + " (\"" + shown(line) +
                   "\") holds a value that is no finite number";
            break;
        }
    }
    return true;
}

}  // namespace

int KTread_kvgeo(const char* file, FILE*, OMobj_id obj, OMobj_id, int) {
    OMstatus_check(10, "", nullptr);
    const int r = NCread_object(obj, file);
    const kt::om::Params p(obj);
    OMobj_id tree = p.find("net_cdf_out");
    // A field whose points cannot be had gets its coordinate range derived from its values.
    if (!OMis_null_obj(tree) && !OMis_null_obj(kt::om::Params(tree).find("coordinates"))) {
        float* points = nullptr;
        int64_t size = 0;
        if (FLDget_points(tree, &points, &size, OM_GET_ARRAY_RD) != 1) {
            // The coordinates of the field classes have no such values: they are declared, as
            // connecting a name that is not there is an error.
            OMparse_buffer(tree, " coordinates{float min_vec => cache(min_array(values,0,0));};",
                           0);
            OMparse_buffer(tree, " coordinates{float max_vec => cache(max_array(values,0,0));};",
                           0);
        }
        if (points) ARRfree(points);
    }
    OMstatus_check(80, "", nullptr);
    // The trailer is only read: the file needs no write permission for it.
    std::string name;
    FILE* fp = file && kt_io::expand_name(file, name) ? kt_io::open_input(name) : nullptr;
    if (fp) {
        Trailer t;
        std::string why;
        bool found = read_trailer(fp, t, &why);
        std::fclose(fp);
        if (!why.empty()) {
            // No value of a colour map that holds one it cannot have is taken.
            ERRverror(kKvgRoutine, ERR_ERROR, "the colour map of \"%s\" is not read: its %s", file,
                      why.c_str());
            t = Trailer();
            found = false;
        }
        p.set("color_size", t.color_size);
        p.set("select_values", found ? 1 : 0);
        p.set("curmin", t.curmin);
        p.set("curmax", t.curmax);
        p.set("min_col_val", t.min_col_val);
        p.set("max_col_val", t.max_col_val);
        p.set("min_h", t.min_hsv[0]);
        p.set("min_s", t.min_hsv[1]);
        p.set("min_v", t.min_hsv[2]);
        p.set("max_h", t.max_hsv[0]);
        p.set("max_s", t.max_hsv[1]);
        p.set("max_v", t.max_hsv[2]);
    }
    OMstatus_check(90, "", nullptr);
    if (r == 0) return -1;  // reported by the tree's read
    p.set("one_obj", 1);
    return r;
}
