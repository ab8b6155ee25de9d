#include <netcdf.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/om/om_expr.h"
#include "platform/om/params.h"
#include "src/io/file_open.h"
#include "src/ncobj/nc_header.h"
#include "src/ncobj/nc_object.h"

namespace {

constexpr const char* kReadObjectRoutine = "NCread_object";
constexpr const char* kOutName = "net_cdf_out";
// The room the root's class text had in the files' first readers: the text, the declaration
// words after it and a terminating zero. Longer texts are refused as they were.
constexpr size_t kClassRoom = 1024;
constexpr size_t kDeclarationWords = 20;  // "+write net_cdf_out;" and its zero
// A class record describes at most this many elements; a larger count is taken as none.
constexpr int kMaxGroupDim = 1000;

// The platform type of each file type code (-1: none).
constexpr int kTypeOfCode[] = {DTYPE_CHAR,   DTYPE_BYTE,  DTYPE_SHORT,    DTYPE_INT, DTYPE_FLOAT,
                               DTYPE_DOUBLE, OM_TYPE_PTR, OM_TYPE_STRING, DTYPE_LONG};

const char* v_type_name(int platform_type) {
    switch (platform_type) {
        case DTYPE_CHAR:
            return "char";
        case DTYPE_BYTE:
            return "byte";
        case DTYPE_SHORT:
            return "short";
        case DTYPE_INT:
            return "int";
        case DTYPE_FLOAT:
            return "float";
        case DTYPE_DOUBLE:
            return "double";
        case DTYPE_LONG:
            return "long";
        case OM_TYPE_STRING:
            return "string";
        default:
            return nullptr;
    }
}

// An object name as the object manager takes it: letters, digits, "_" and "#", not beginning
// with a digit.
bool legal_name(std::string_view s) {
    if (s.empty() || (s[0] >= '0' && s[0] <= '9')) return false;
    for (const char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '#';
        if (!ok) return false;
    }
    return true;
}

std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    size_t at = 0;
    while (true) {
        const size_t end = text.find(sep, at);
        out.emplace_back(text.substr(at, end == std::string_view::npos ? end : end - at));
        if (end == std::string_view::npos) return out;
        at = end + 1;
    }
}

// One step of an object path: a name and the indexes of array elements after it.
struct PathStep {
    std::string name;
    std::vector<int64_t> index;
};

// The steps of a path as the writer forms them ("a.b[2].c"); false for anything else, which
// could lead out of the tree ("<-", a template) or name no object.
bool parse_path(const std::string& path, std::vector<PathStep>* steps) {
    steps->clear();
    if (path.empty()) return false;
    for (const std::string& part : split(path, '.')) {
        PathStep s;
        const size_t br = part.find('[');
        s.name = part.substr(0, br);
        if (!legal_name(s.name)) return false;
        size_t at = br;
        while (at != std::string::npos) {
            const size_t close = part.find(']', at);
            if (close == std::string::npos || close == at + 1 || close - at > 19) return false;
            int64_t i = 0;
            for (size_t k = at + 1; k < close; ++k) {
                if (part[k] < '0' || part[k] > '9') return false;
                i = i * 10 + (part[k] - '0');
            }
            s.index.push_back(i);
            at = close + 1 == part.size() ? std::string::npos : close + 1;
            if (at != std::string::npos && part[at] != '[') return false;
        }
        steps->push_back(std::move(s));
    }
    return true;
}

// A text of the file as a message shows it: control characters as "?", long texts cut.
std::string printable(std::string_view text) {
    std::string out;
    for (const char c : text.substr(0, 80)) out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    if (text.size() > 80) out += "...";
    return out;
}

bool is_value(OMobj_id obj) {
    int type = 0;
    return OMget_data_type(obj, &type) == 1;
}

// Whether obj lies at or below root: what a path of the file reaches must be in the tree read,
// never an object a reference inside it leads to.
bool inside(OMobj_id obj, OMobj_id root) {
    for (int guard = 0; guard < 4096 && !OMis_null_obj(obj); ++guard) {
        if (obj == root) return true;
        obj = OMret_obj_parent(obj);
    }
    return false;
}

// The object the steps lead to from root, or the null id.
OMobj_id resolve(OMobj_id root, const std::vector<PathStep>& steps, size_t n) {
    OMobj_id obj = root;
    for (size_t k = 0; k < n && !OMis_null_obj(obj); ++k) {
        obj = OMfind_subobj(obj, OMstr_to_name(steps[k].name.c_str()), 0);
        for (const int64_t i : steps[k].index) {
            if (OMis_null_obj(obj)) break;
            OMobj_id elem = OMnull_obj, target = OMnull_obj;
            if (OMget_array_val(obj, i, &elem, 1) != 1 || OMget_obj_val(elem, &target) != 1)
                return OMnull_obj;
            obj = target;
        }
    }
    return !OMis_null_obj(obj) && inside(obj, root) ? obj : OMnull_obj;
}

// The classes a file may make: the field data model and what a view takes from an object it
// draws. Nothing else is ever made from a file: other classes are modules, whose methods would
// run as their values are set, or objects whose values name functions to call.
// clang-format off
constexpr const char* kDataClasses[] = {
    // node and cell data, and their time steps
    "Data_Array", "Node_Data_Array", "Cell_Data_Array", "Node_Data", "Node_Data_Step",
    "Time_Node_Data", "Cell_Data_Step", "Time_Cell_Data",
    // cell sets of every cell type
    "Cell_Set", "Cell_Data_Set", "Cell_Data", "Cell_Set_Poly", "Cell_Data_Set_Poly",
    "Point", "Line", "Line2", "Polyline", "Tri", "Tri2", "Polytri", "Quad", "Quad2", "Polyhedron",
    "Tet", "Tet2", "Pyr", "Pyr2", "Prism", "Prism2", "Hex", "Hex2",
    // grids, meshes and fields
    "Grid", "Grid_Struct", "Grid_Unif", "Grid_Rect", "Cells", "Cells_Struct", "Xform",
    "Coord_Step", "Time_Coords", "Mesh", "Mesh_Struct", "Mesh_Unif", "Mesh_Rect",
    "Time_Mesh_Struct", "Field", "Field_Struct", "Field_Unif", "Field_Rect",
    "DMAP.DmapImage", "CMAP_EDTR.ColorMapMesh",
    // a view's attributes of an object: transform, properties, modes, texture and lights
    "GDM.DefaultXform", "GDM.DefaultProps", "GDM.DefaultModes", "GDM.DefaultTexture",
    "GDM.DefaultLight", "GDM.DefaultLightInfo",
};
// clang-format on

// The data type of a function value.
constexpr int kFunctionType = 14;

// Values the program calls as functions on the objects it draws: a file never sets them.
constexpr const char* kFunctionValues[] = {"render", "pick", "getlimits"};

bool names_function(std::string_view name) {
    for (const char* f : kFunctionValues)
        if (name == f) return true;
    return false;
}

// The class template a class name of the file stands for: a data class of the table, named by
// its path there ("GDM.DefaultXform") or by its own name, as the writer names it. The null id
// for any other name.
OMobj_id find_class(const std::string& word) {
    for (const char* path : kDataClasses) {
        const std::string_view p(path);
        const size_t dot = p.rfind('.');
        if (word != p && (dot == std::string_view::npos || word != p.substr(dot + 1))) continue;
        const OMobj_id c = OMfind_str_subobj(OMtempl_obj, path, 0);
        return OMis_null_obj(c) || is_value(c) ? OMnull_obj : c;
    }
    return OMnull_obj;
}

// Members of obj that its classes only declare take the values a class merged into it gives
// them (a cell set made as a plain set and typed as triangles takes the triangles' functions),
// as they do in the tree the file was written from: the file holds only what differs from
// them.
void take_class_values(OMobj_id cls, OMobj_id obj) {
    int n = 0;
    if (OMget_num_subobjs(cls, &n) != 1) return;
    for (int i = 0; i < n; ++i) {
        OMobj_id from = OMnull_obj;
        if (OMget_array_subobj(cls, i, &from, 0) != 1 || !is_value(from) || !OMhas_own_value(from))
            continue;
        const char* name = OMret_obj_name(from);
        const OMobj_id to = name ? OMfind_subobj(obj, OMstr_to_name(name), 0) : OMnull_obj;
        if (OMis_null_obj(to) || !is_value(to) || OMhas_own_value(to) || OMget_obj_expr(to))
            continue;
        int type = -1, ndim = 0;
        int64_t dims[8];
        if (OMget_data_type(from, &type) != 1 ||
            (OMget_array_dims_n(from, &ndim, dims) == 1 && ndim > 0))
            continue;
        if (type >= DTYPE_CHAR && type <= DTYPE_LONG && type != DTYPE_FLOAT &&
            type != DTYPE_DOUBLE) {
            int64_t v = 0;
            if (OMget_long_val(from, &v) == 1) OMset_long_val(to, v);
        } else if (type == DTYPE_FLOAT || type == DTYPE_DOUBLE) {
            double v = 0;
            if (OMget_real_val(from, &v) == 1) OMset_real_val(to, v);
        } else if (type == OM_TYPE_STRING || type == kFunctionType) {
            // A function value is copied by the name of the function the class names.
            char* text = nullptr;
            if (OMget_str_val(from, &text, 0) == 1 && text) OMset_str_val(to, text);
            std::free(text);
        }
    }
}

bool has_class(OMobj_id obj, OMobj_id cls) {
    OMobj_id classes[128];
    int n = 0;
    if (OMget_user_classes(obj, classes, &n, 128, 0, 4) != 1) return false;
    for (int i = 0; i < n && i < 128; ++i)
        if (classes[i] == cls) return true;
    return false;
}

// A text as stored: up to its first zero byte.
std::string text_of(const std::vector<char>& area) {
    return std::string(area.data(), strnlen(area.data(), area.size()));
}

// What the file says of one variable.
struct VarInfo {
    int id = -1;
    std::string name;
    nc_type type = NC_NAT;
    std::vector<size_t> lens;  // the dimension lengths
    uint64_t count = 0;        // their product; 0 without dimensions
};

// A class record of the file: a sub-group or an array of groups, and the classes of its
// elements.
struct Record {
    int var = -1;
    std::string name;  // the variable's
    std::string path;
    int array = 0;
    int count = 0;  // the elements it describes: 0 (it makes nothing) to kMaxGroupDim
    std::string text;
    bool done = false;  // made, or reported
};

// What NCcreate_group_record says when the record's parent, or the elements of its array, are
// not there yet: the values that make them come later in the file.
constexpr int kNotYet = -1;

class NcObjectReader {
  public:
    NcObjectReader(int id, std::string file, uint64_t file_size)
        : id_(id), file_(std::move(file)), file_size_(file_size) {}

    int NCread_class_attr(std::string* text);
    // Reads every class record of the file → false after a report (the records read until then
    // stand).
    bool NCread_record_list();
    // Refuses a file that names a class other than the data classes, or a value the program
    // would call as a function → false after the one report.
    bool NCcheck_contents(const std::vector<std::string>& root_classes);
    int NCread_group_records(OMobj_id root);
    int NCread_values(OMobj_id root);
    // The counts of the tree read against the arrays they describe, once every value is set →
    // false with the reason in why().
    bool NCcheck_counts(OMobj_id root);
    void report(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const std::string& why() const { return why_; }
    // A failure that refuses the whole file: what was built of it is not kept.
    bool refused() const { return refused_; }

  private:
    // Keeps why a step failed for the one report of its caller → 0.
    int fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The same for a failure that refuses the whole file.
    int refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Name, type and dimensions of a variable → false after a report.
    bool inquire(int varid, VarInfo* v);
    // A text attribute of a variable, nullopt when it has none.
    std::optional<std::string> text_att(int varid, const std::string& att);
    int NCread_class_text(const VarInfo& v, std::string* text);
    int NCcreate_group_record(OMobj_id root, Record& r, bool last_chance);
    int NCcreate_value_obj(OMobj_id root, const std::string& path, int platform_type,
                           OMobj_id* out);
    int NCread_scalar_var(OMobj_id obj, const VarInfo& v, int kind, const std::string& path);
    int NCread_array_var(OMobj_id obj, const VarInfo& v, int platform_type,
                         const std::string& path);
    // Merges the classes of one word of a class text into obj → false after a report.
    bool merge_classes(const std::vector<std::string>& classes, size_t first, OMobj_id obj);
    // An integer the file gives obj (at path) where it counts the elements of an array of groups
    // beside it: the count must be that of the array's record → false after refuse().
    bool check_group_count(OMobj_id obj, const std::string& path, int64_t value);
    Record* record_at(const std::string& path);

    int id_;
    std::string file_;
    uint64_t file_size_;
    std::string why_;
    bool refused_ = false;
    std::vector<Record> records_;
    // Integers of the file whose objects follow a connection of their classes (a count that
    // the classes derive from other values): kept connected, and held against the file's value
    // once every value is set.
    struct Derived {
        OMobj_id obj;
        std::string path;
        int64_t value;
    };
    std::vector<Derived> derived_;
    // The arrays set from the file and the values each took.
    struct Held {
        OMobj_id obj;
        std::string path;
        int64_t count;
    };
    std::vector<Held> held_;
};

void NcObjectReader::report(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ERRverror(kReadObjectRoutine, ERR_ERROR, "%s (reading \"%s\")", text, file_.c_str());
}

int NcObjectReader::fail(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    why_ = text;
    return 0;
}

int NcObjectReader::refuse(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    why_ = text;
    refused_ = true;
    return 0;
}

bool NcObjectReader::inquire(int varid, VarInfo* v) {
    char name[NC_MAX_NAME + 1] = {};
    int ndims = 0, natts = 0;
    if (nc_inq_varndims(id_, varid, &ndims) != NC_NOERR || ndims < 0 || ndims > NC_MAX_VAR_DIMS) {
        return fail("error on inquire netcdf variable %d", varid);
    }
    std::vector<int> dimids(static_cast<size_t>(ndims) + 1);
    if (nc_inq_var(id_, varid, name, &v->type, &ndims, dimids.data(), &natts) != NC_NOERR)
        return fail("error on inquire netcdf variable %d", varid);
    v->id = varid;
    v->name = name;
    v->lens.clear();
    v->count = ndims > 0 ? 1 : 0;
    for (int j = 0; j < ndims; ++j) {
        size_t len = 0;
        if (nc_inq_dim(id_, dimids[static_cast<size_t>(j)], nullptr, &len) != NC_NOERR)
            return fail("error on inquire netcdf dimension of %s", v->name.c_str());
        v->lens.push_back(len);
        v->count = len != 0 && v->count > std::numeric_limits<uint64_t>::max() / len
                       ? std::numeric_limits<uint64_t>::max()
                       : v->count * len;
    }
    return true;
}

std::optional<std::string> NcObjectReader::text_att(int varid, const std::string& att) {
    nc_type t = NC_NAT;
    size_t len = 0;
    // The header, attributes included, is in memory once the file is open: its lengths are
    // those of texts the library holds.
    if (nc_inq_att(id_, varid, att.c_str(), &t, &len) != NC_NOERR || t != NC_CHAR)
        return std::nullopt;
    std::vector<char> area(len + 1, '\0');
    if (nc_get_att_text(id_, varid, att.c_str(), area.data()) != NC_NOERR) return std::nullopt;
    return text_of(area);
}

int NcObjectReader::NCread_class_attr(std::string* text) {
    nc_type t = NC_NAT;
    size_t len = 0;
    if (nc_inq_att(id_, NC_GLOBAL, "XP_CLASS", &t, &len) != NC_NOERR) {
        *text = "group";
        return 0;
    }
    if (len + kDeclarationWords > kClassRoom) {
        ERRverror("read_netCDF", ERR_ERROR, "class name is too long (%zu characters, in \"%s\")",
                  len, file_.c_str());
        return -1;
    }
    std::vector<char> area(len + 1, '\0');
    if (t != NC_CHAR || nc_get_att_text(id_, NC_GLOBAL, "XP_CLASS", area.data()) != NC_NOERR) {
        report("error reading object class: the attribute XP_CLASS is no text");
        return -1;
    }
    *text = text_of(area);
    return 1;
}

int NcObjectReader::NCread_class_text(const VarInfo& v, std::string* text) {
    const uint64_t n = v.lens.empty() ? 1 : v.count;
    if (n > file_size_) {
        return fail(
            "cannot allocate value for classes: it claims %llu characters, more than the "
            "file holds",
            static_cast<unsigned long long>(n));
    }
    std::vector<char> area(static_cast<size_t>(n) + 1, '\0');
    const std::vector<size_t> start(std::max<size_t>(v.lens.size(), 1), 0);
    const std::vector<size_t> count = v.lens.empty() ? std::vector<size_t>{1} : v.lens;
    if (nc_get_vara_text(id_, v.id, start.data(), count.data(), area.data()) != NC_NOERR)
        return fail("error on getting classes variable");
    *text = text_of(area);
    return 1;
}

bool NcObjectReader::NCread_record_list() {
    records_.clear();
    int nvars = 0;
    if (nc_inq_nvars(id_, &nvars) != NC_NOERR) {
        report("error on inquire netcdf variable");
        return false;
    }
    for (int i = 0; i < nvars; ++i) {
        VarInfo v;
        if (!inquire(i, &v)) {
            report("%s", why_.c_str());
            return false;
        }
        int array = 0;
        if (nc_get_att_int(id_, i, "XPobject_classes", &array) != NC_NOERR ||
            static_cast<unsigned>(array) > static_cast<unsigned>(kMaxGroupDim))
            continue;
        Record r;
        r.var = i;
        r.name = v.name;
        r.array = array;
        if (NCread_class_text(v, &r.text) != 1) {
            report("cannot get class of %s: %s", v.name.c_str(), why_.c_str());
            return false;
        }
        const std::optional<std::string> path = text_att(i, v.name + "_path");
        if (!path) {
            report("path does not exist for array of groups %s", v.name.c_str());
            return false;
        }
        r.path = *path;
        if (nc_get_att_int(id_, i, (v.name + "_group_dim").c_str(), &r.count) != NC_NOERR) {
            report("dim does not exist for array of groups %s", v.name.c_str());
            return false;
        }
        if (r.count < 0 || r.count > kMaxGroupDim) r.count = 0;
        records_.push_back(std::move(r));
    }
    return true;
}

bool NcObjectReader::NCcheck_contents(const std::vector<std::string>& root_classes) {
    std::vector<std::string> classes = root_classes;
    for (const Record& r : records_) {
        if (r.count == 0) continue;  // makes nothing
        const std::vector<std::string> words = split(r.text, ' ');
        for (size_t w = 0; w < words.size() && w < static_cast<size_t>(r.count); ++w)
            for (std::string& c : split(words[w], '+')) classes.push_back(std::move(c));
    }
    for (const std::string& c : classes) {
        if (c == "group" || !OMis_null_obj(find_class(c))) continue;
        report(
            "the class \"%s\" is not made from files: only fields, meshes, their parts and "
            "view attributes are",
            printable(c).c_str());
        return false;
    }
    int nvars = 0;
    if (nc_inq_nvars(id_, &nvars) != NC_NOERR) return true;  // told by the value pass
    for (int i = 0; i < nvars; ++i) {
        char name[NC_MAX_NAME + 1] = {};
        if (nc_inq_varname(id_, i, name) != NC_NOERR ||
            nc_inq_att(id_, i, "XPobject_classes", nullptr, nullptr) == NC_NOERR)
            continue;
        const std::string path = text_att(i, std::string(name) + "_path").value_or(name);
        const size_t dot = path.rfind('.');
        std::string leaf = dot == std::string::npos ? path : path.substr(dot + 1);
        leaf = leaf.substr(0, leaf.find('['));
        if (!names_function(leaf)) continue;
        report("the value %s names a function to call, which is never read from a file",
               printable(path).c_str());
        return false;
    }
    return true;
}

Record* NcObjectReader::record_at(const std::string& path) {
    for (Record& r : records_)
        if (r.path == path) return &r;
    return nullptr;
}

int NcObjectReader::NCread_group_records(OMobj_id root) {
    for (Record& r : records_) {
        if (r.count == 0) {
            r.done = true;
            continue;
        }
        r.done = NCcreate_group_record(root, r, false) != kNotYet;
    }
    return 1;
}

bool NcObjectReader::merge_classes(const std::vector<std::string>& classes, size_t first,
                                   OMobj_id obj) {
    for (size_t k = first; k < classes.size(); ++k) {
        if (classes[k] == "group") continue;
        const OMobj_id cls = find_class(classes[k]);
        if (OMis_null_obj(cls)) {
            report("cannot find class template%s %s", k == 0 ? "" : " for merge",
                   printable(classes[k]).c_str());
            return false;
        }
        if (has_class(obj, cls)) continue;
        OMmerge_obj(cls, obj, 0);
        take_class_values(cls, obj);
    }
    return true;
}

int NcObjectReader::NCcreate_group_record(OMobj_id root, Record& r, bool last_chance) {
    const std::string& path = r.path;
    std::vector<PathStep> steps;
    if (!parse_path(path, &steps) || !steps.back().index.empty()) {
        report("cannot create group object: the path \"%s\" leads to no object in the tree",
               printable(path).c_str());
        return 0;
    }
    const OMobj_id parent = steps.size() == 1 ? root : resolve(root, steps, steps.size() - 1);
    if (OMis_null_obj(parent)) {
        if (!last_chance) return kNotYet;
        report("cannot find parent object of %s", path.c_str());
        return 0;
    }
    const std::string& leaf = steps.back().name;
    const OMobj_name leaf_name = OMstr_to_name(leaf.c_str());
    OMobj_id obj = OMfind_subobj(parent, leaf_name, 0);
    if (!OMis_null_obj(obj) && !inside(obj, root)) obj = OMnull_obj;
    int ndim = 0;
    int64_t dims[8];
    // An array of groups made from its template: its elements are its own, as many as its
    // dimensions say once its values are set; without such dimensions it takes the count.
    const bool own_elements = !OMis_null_obj(obj) && !is_value(obj) &&
                              OMget_array_dims_n(obj, &ndim, dims) == 1 && ndim > 0 &&
                              !OMobj_is_type_of(obj, OM_type_link);
    const std::vector<std::string> words = split(r.text, ' ');
    int count = std::min(r.count, static_cast<int>(words.size()));
    if (own_elements && r.array && !OMget_dims_expr(obj).empty()) {
        int64_t have = 0;
        OMget_array_size_n(obj, &have);
        if (have < count) {
            if (!last_chance) return kNotYet;
            report("%s holds %lld elements, not the %d its record describes", path.c_str(),
                   static_cast<long long>(have), count);
            return 0;
        }
    }
    const int array = r.array;
    if (OMis_null_obj(obj)) {
        int st = 0;
        if (array) {
            // An array of references to the elements made below.
            OMdecl decl;
            decl.reference = true;
            decl.has_dims = true;
            decl.dims.push_back(nullptr);
            st = OMdeclare_obj(parent, "group", leaf_name, decl, &obj);
        } else {
            st = OMcreate_obj(leaf_name, OM_type_group, parent, OMnull_obj, OMlocal_proc_id, &obj);
        }
        if (st != 1 || OMis_null_obj(obj)) {
            report("cannot create group object %s", path.c_str());
            return 0;
        }
    } else if (is_value(obj)) {
        report("cannot create group object %s: a value of that name is there", path.c_str());
        return 0;
    }
    const bool is_array = OMget_array_dims_n(obj, &ndim, dims) == 1 && ndim > 0;
    if (array && !is_array) {
        report("cannot set reference mode of %s: it is a group, not an array", path.c_str());
        return 0;
    }
    OMset_obj_atts(obj, OM_atts_nres);

    if (count < r.count)
        report("the class text of %s names %zu elements, not %d; the others are left out",
               path.c_str(), words.size(), r.count);
    if (own_elements && OMget_dims_expr(obj).empty()) {
        const int64_t n = count;
        OMset_array_dims(obj, 1, &n);
    }
    for (int i = 0; i < count; ++i) {
        const std::vector<std::string> classes = split(words[static_cast<size_t>(i)], '+');
        if (!array) {
            if (!merge_classes(classes, 0, obj)) return 0;
            continue;
        }
        if (own_elements) {
            OMobj_id elem = OMnull_obj, target = OMnull_obj;
            if (OMget_array_val(obj, i, &elem, 1) == 1 && OMget_obj_val(elem, &target) == 1 &&
                !merge_classes(classes, 0, target))
                return 0;
            continue;
        }
        const std::string elem_name = leaf + "_ref_" + std::to_string(i);
        OMobj_id elem = OMnull_obj;
        if (classes[0] == "group") {
            if (OMcreate_obj(OMstr_to_name(elem_name.c_str()), OM_type_group, parent, OMnull_obj,
                             OMlocal_proc_id, &elem) != 1)
                elem = OMnull_obj;
        } else {
            const OMobj_id cls = find_class(classes[0]);
            if (OMis_null_obj(cls)) {
                report("cannot find class template %s", printable(classes[0]).c_str());
                return 0;
            }
            elem = OMcopy_obj(cls, elem_name.c_str(), parent, OMlocal_proc_id, 4);
        }
        if (OMis_null_obj(elem)) {
            report("cannot create group object %s", elem_name.c_str());
            return 0;
        }
        if (!merge_classes(classes, 1, elem)) return 0;
        if (OMadd_obj_ref(obj, elem, 0) != 1) {
            report("cannot add object reference to %s", path.c_str());
            return 0;
        }
    }
    return 1;
}

int NcObjectReader::NCcreate_value_obj(OMobj_id root, const std::string& path, int platform_type,
                                       OMobj_id* out) {
    std::vector<PathStep> steps;
    if (!parse_path(path, &steps) || !steps.back().index.empty())
        return fail("the path \"%s\" leads to no object in the tree", printable(path).c_str());
    const OMobj_id parent = steps.size() == 1 ? root : resolve(root, steps, steps.size() - 1);
    if (OMis_null_obj(parent) || is_value(parent))
        return fail("cannot find parent object of %s", path.c_str());
    const std::string& leaf = steps.back().name;
    const char* type = v_type_name(platform_type);
    if (!type) return fail("unsupported type %d for object %s", platform_type, leaf.c_str());
    if (OMcreate_obj(OMstr_to_name(leaf.c_str()), OMstr_to_type(type), parent, OMnull_obj,
                     OMlocal_proc_id, out) != 1 ||
        OMis_null_obj(*out))
        return fail("the object manager refused it");
    return 1;
}

bool NcObjectReader::check_group_count(OMobj_id obj, const std::string& path, int64_t value) {
    const OMobj_id parent = OMret_obj_parent(obj);
    OMobj_name name = OMnull_name;
    int n = 0;
    if (OMis_null_obj(parent) || OMget_obj_name(obj, &name) != 1 ||
        OMget_num_subobjs(parent, &n) != 1)
        return true;
    for (int i = 0; i < n; ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(parent, i, &sub, 0) != 1 ||
            OMget_obj_kind(sub) != OM_KIND_GROUP_ARRAY || OMobj_is_type_of(sub, OM_type_link))
            continue;
        const std::vector<OMexpr_ptr> dims = OMget_dims_expr(sub);
        if (dims.size() != 1 || !dims[0] || dims[0]->kind != OMexpr_kind::Path ||
            dims[0]->steps.size() != 1 || dims[0]->steps[0].kind != OMpath_step::Name ||
            dims[0]->steps[0].name != name)
            continue;
        // The array's elements are trees of their own: as many as the file describes, never
        // as many as a number in it says.
        const size_t dot = path.rfind('.');
        const std::string array_path =
            (dot == std::string::npos ? std::string() : path.substr(0, dot + 1)) +
            OMret_obj_name(sub);
        const Record* r = record_at(array_path);
        const int64_t described = r && r->array ? r->count : 0;
        if (value != described)
            return refuse("%s is %lld, but the file describes %lld elements of %s", path.c_str(),
                          static_cast<long long>(value), static_cast<long long>(described),
                          array_path.c_str());
    }
    return true;
}

int NcObjectReader::NCread_scalar_var(OMobj_id obj, const VarInfo& v, int kind,
                                      const std::string& path) {
    const size_t start[1] = {0}, count[1] = {1};
    if (kind == DTYPE_INT) {
        int i = 0;
        if (nc_get_vara_int(id_, v.id, start, count, &i) != NC_NOERR) {
            return fail("error getting netcdf variable");
        }
        if (!check_group_count(obj, path, i)) return 0;
        // A count its classes derive from other values stays derived: the file's value is
        // held against it once those are read.
        if (OMget_obj_expr(obj) && !OMhas_own_value(obj)) {
            derived_.push_back({obj, path, i});
            return 1;
        }
        if (OMset_int_val(obj, i) != 1) {
            return fail("cannot set value for the object");
        }
        return 1;
    }
    if (kind == DTYPE_DOUBLE) {
        double d = 0;
        if (nc_get_vara_double(id_, v.id, start, count, &d) != NC_NOERR) {
            return fail("error getting netcdf variable");
        }
        if (OMset_real_val(obj, d) != 1) {
            return fail("cannot set value for the object");
        }
        return 1;
    }
    return fail("unsupported type %d for object %s", kind, v.name.c_str());
}

// The dimensions of an array as its declaration's expressions give them in the tree: 1 with
// their product (saturated), 0 when the array has no such expressions or one of them has no
// value, -1 when one of them is negative. Each is evaluated here: the object manager refuses
// dimensions beyond what it keeps, which must not pass for dimensions unknown.
int declared_count(OMobj_id obj, int64_t* product, std::string* text) {
    const std::vector<OMexpr_ptr> exprs = OMget_dims_expr(obj);
    if (exprs.empty()) return 0;
    text->clear();
    for (const OMexpr_ptr& e : exprs) *text += "[" + (e ? OMexpr_to_text(*e) : std::string()) + "]";
    const OMobj_id scope = OMret_obj_parent(obj);
    *product = 1;
    bool negative = false;
    for (const OMexpr_ptr& e : exprs) {
        if (!e) return 0;
        std::string value;
        {
            const ErrSquash quiet;
            if (OMeval_expr_text(scope, *e, &value) != 1) return 0;
        }
        char* end = nullptr;
        errno = 0;
        const long long d = std::strtoll(value.c_str(), &end, 10);
        if (end == value.c_str() || *end != '\0' || errno == ERANGE) return 0;
        if (d < 0) negative = true;
        *product = d != 0 && *product > std::numeric_limits<int64_t>::max() / (d < 0 ? -d : d)
                       ? std::numeric_limits<int64_t>::max()
                       : *product * d;
    }
    if (negative) return -1;
    return 1;
}

int NcObjectReader::NCread_array_var(OMobj_id obj, const VarInfo& v, int platform_type,
                                     const std::string& path) {
    // The data of a variable lie in the file: a count the file cannot hold is no count to
    // allocate for.
    const int size = platform_type == OM_TYPE_STRING ? 1 : DTYPEtype_size_of(platform_type);
    if (platform_type == DTYPE_LONG ? v.count > file_size_ / 4 : v.count > file_size_ / size) {
        return fail("allocate array for %s: it claims %llu values, more than the file holds",
                    v.name.c_str(), static_cast<unsigned long long>(v.count));
    }
    const std::vector<size_t> start(v.lens.size(), 0);
    if (platform_type == OM_TYPE_STRING) {
        std::vector<char> area(static_cast<size_t>(v.count) + 1, '\0');
        if (nc_get_vara_text(id_, v.id, start.data(), v.lens.data(), area.data()) != NC_NOERR) {
            return fail("error getting netcdf variable");
        }
        if (OMset_str_val(obj, text_of(area).c_str()) != 1) {
            return fail("cannot set value for the object");
        }
        return 1;
    }

    const int64_t n = static_cast<int64_t>(v.count);
    if (platform_type < DTYPE_CHAR || platform_type > DTYPE_LONG) {
        return fail("unsupported type %d for object %s", platform_type, v.name.c_str());
    }
    // The counts the array's declaration names describe it: read before it, they must give
    // the values the file holds (a count that says more would be taken at its word by every
    // reader of the tree).
    int64_t declared = 0;
    std::string dims_text;
    const int known = declared_count(obj, &declared, &dims_text);
    if (known < 0)
        return refuse("a count in the dimensions %s of %s is negative", dims_text.c_str(),
                      printable(path).c_str());
    if (known > 0 && declared != n)
        return refuse("%s holds %lld values, but its dimensions %s say %lld",
                      printable(path).c_str(), static_cast<long long>(n), dims_text.c_str(),
                      static_cast<long long>(declared));
    ArrBlock<void> data;
    int st = NC_NOERR;
    if (!data.alloc(platform_type, n)) {
        return fail("allocate array for %s (%lld values)", v.name.c_str(),
                    static_cast<long long>(n));
    }
    void* p = data.get();
    switch (platform_type) {
        case DTYPE_CHAR:
            st = nc_get_vara_text(id_, v.id, start.data(), v.lens.data(), static_cast<char*>(p));
            break;
        case DTYPE_BYTE:
            st = nc_get_vara_uchar(id_, v.id, start.data(), v.lens.data(),
                                   static_cast<unsigned char*>(p));
            break;
        case DTYPE_SHORT:
            st = nc_get_vara_short(id_, v.id, start.data(), v.lens.data(), static_cast<short*>(p));
            break;
        case DTYPE_INT:
            st = nc_get_vara_int(id_, v.id, start.data(), v.lens.data(), static_cast<int*>(p));
            break;
        case DTYPE_FLOAT:
            st = nc_get_vara_float(id_, v.id, start.data(), v.lens.data(), static_cast<float*>(p));
            break;
        case DTYPE_DOUBLE:
            st =
                nc_get_vara_double(id_, v.id, start.data(), v.lens.data(), static_cast<double*>(p));
            break;
        case DTYPE_LONG: {
            // Stored as int: read into the first half of the area and widened in place from the
            // last value down, each sign-extended.
            int* ints = static_cast<int*>(p);
            st = nc_get_vara_int(id_, v.id, start.data(), v.lens.data(), ints);
            if (st == NC_NOERR) {
                auto* longs = static_cast<int64_t*>(p);
                for (int64_t i = n - 1; i >= 0; --i) longs[i] = ints[i];
            }
            break;
        }
    }
    if (st != NC_NOERR) {
        return fail("error getting netcdf variable: %s", nc_strerror(st));
    }

    // The declaration's dimensions stay when the counts agree with the values; an array
    // declared without them gets the stored dimensions. The object manager's own complaints
    // are held back: the failure is told once, here.
    const char* failed = nullptr;
    {
        const ErrSquash quiet;
        const std::vector<int64_t> lens(v.lens.begin(), v.lens.end());
        if (known == 0 && OMset_array_dims(obj, static_cast<int>(lens.size()), lens.data()) != 1)
            failed = "cannot set dimensions for variable";
        else if (OMset_array(obj, platform_type, data.release(), n, OM_SET_ARRAY_FREE) != 1)
            failed = "cannot set variable";
    }
    if (failed) return fail("%s %s", failed, v.name.c_str());
    if (known > 0) held_.push_back({obj, path, n});
    return 1;
}

int NcObjectReader::NCread_values(OMobj_id root) {
    int nvars = 0;
    if (nc_inq_nvars(id_, &nvars) != NC_NOERR) {
        report("error on inquire netcdf variable");
        return 0;
    }
    for (int i = 0; i < nvars; ++i) {
        VarInfo v;
        if (!inquire(i, &v)) return 0;  // why_ says why, in the caller's report
        if (nc_inq_att(id_, i, "XPobject_classes", nullptr, nullptr) == NC_NOERR) {
            // A record whose place is made by the values before it in the file is made now.
            for (Record& r : records_)
                if (r.var == i && !r.done) {
                    r.done = true;
                    NCcreate_group_record(root, r, true);
                }
            continue;
        }
        const std::string path = text_att(i, v.name + "_path").value_or(v.name);

        int platform_type = -1;
        int code = -1;
        if (nc_get_att_int(id_, i, (v.name + "_type").c_str(), &code) == NC_NOERR) {
            platform_type = code >= 0 && code <= 8 ? kTypeOfCode[code] : -1;
            if (platform_type < 0 || platform_type == OM_TYPE_PTR) {
                report("unsupported type %d for object %s", code, v.name.c_str());
                continue;
            }
        } else {
            switch (v.type) {
                case NC_BYTE:
                    platform_type = DTYPE_BYTE;
                    break;
                case NC_CHAR:
                    platform_type = v.lens.empty() ? int{DTYPE_CHAR} : int{OM_TYPE_STRING};
                    break;
                case NC_SHORT:
                    platform_type = DTYPE_SHORT;
                    break;
                case NC_INT:
                    platform_type = DTYPE_INT;
                    break;
                case NC_FLOAT:
                    platform_type = DTYPE_FLOAT;
                    break;
                case NC_DOUBLE:
                    platform_type = DTYPE_DOUBLE;
                    break;
                default:
                    break;
            }
            if (platform_type < 0 || (platform_type != OM_TYPE_STRING &&
                                      nctypelen(v.type) != DTYPEtype_size_of(platform_type))) {
                report("cannot convert type for %s variable", v.name.c_str());
                continue;
            }
        }
        // A string is one text whatever its dimensions; other values without dimensions are
        // read as an int or a double.
        int kind = DTYPE_INT;
        if (platform_type == DTYPE_FLOAT || platform_type == DTYPE_DOUBLE) kind = DTYPE_DOUBLE;
        if (platform_type == OM_TYPE_STRING) kind = OM_TYPE_STRING;

        std::vector<PathStep> steps;
        OMobj_id obj = OMnull_obj;
        if (parse_path(path, &steps)) obj = resolve(root, steps, steps.size());
        if (OMis_null_obj(obj)) {
            if (NCcreate_value_obj(root, path, platform_type, &obj) != 1) {
                report("cannot create %s object: %s", v.name.c_str(), why_.c_str());
                continue;
            }
        } else {
            int old = -1;
            if (OMget_data_type(obj, &old) != 1) {
                report("cannot set type for %s object: it is a group", v.name.c_str());
                continue;
            }
            // Numbers and texts only: a function or a pointer is never set from a file.
            if (!(old >= DTYPE_CHAR && old <= DTYPE_LONG) && old != OM_TYPE_STRING &&
                old != OM_TYPE_UNSET) {
                refuse("%s would replace %s, which holds no data", v.name.c_str(),
                       printable(path).c_str());
                return 0;
            }
            const bool keep =
                old == platform_type || (old == DTYPE_LONG && platform_type == DTYPE_INT);
            if (!keep && OMset_data_type(obj, platform_type) != 1) {
                report("cannot set type for %s object", v.name.c_str());
                continue;
            }
        }
        // A variable with dimensions is an array (or one text), even of no values.
        const int ok = !v.lens.empty() ? NCread_array_var(obj, v, platform_type, path)
                                       : NCread_scalar_var(obj, v, kind, path);
        if (refused_) return 0;
        if (ok != 1) report("cannot read variable %s: %s", v.name.c_str(), why_.c_str());
    }
    return 1;
}

// The counts an expression names: every path in it.
void paths_of(const OMexpr_ptr& e, std::vector<OMexpr_ptr>* out) {
    if (!e) return;
    if (e->kind == OMexpr_kind::Path) out->push_back(e);
    for (const OMexpr_ptr& a : e->args) paths_of(a, out);
}

bool NcObjectReader::NCcheck_counts(OMobj_id root) {
    for (const Derived& d : derived_) {
        int64_t now = 0;
        bool ok = false;
        {
            const ErrSquash quiet;
            ok = OMget_long_val(d.obj, &now) == 1;
        }
        if (!ok) {
            // Nothing to derive it from: the file's value stands.
            OMset_long_val(d.obj, d.value);
            continue;
        }
        if (now != d.value)
            return refuse("%s is %lld, but the values it follows give %lld", d.path.c_str(),
                          static_cast<long long>(d.value), static_cast<long long>(now));
    }
    // An array holds as many values as its counts say also when a count was set after it.
    for (const Held& h : held_) {
        int64_t declared = 0;
        std::string dims_text;
        const int known = declared_count(h.obj, &declared, &dims_text);
        if (known < 0)
            return refuse("a count in the dimensions %s of %s is negative", dims_text.c_str(),
                          printable(h.path).c_str());
        if (known > 0 && declared != h.count)
            return refuse("%s holds %lld values, but its dimensions %s say %lld",
                          printable(h.path).c_str(), static_cast<long long>(h.count),
                          dims_text.c_str(), static_cast<long long>(declared));
    }
    // Every array of the tree: the counts its declaration names are no negative numbers.
    std::vector<std::pair<OMobj_id, std::string>> todo{{root, ""}};
    size_t visited = 0;
    while (!todo.empty()) {
        const auto [obj, path] = todo.back();
        todo.pop_back();
        if (++visited > (size_t{1} << 20)) return refuse("the tree read has too many objects");
        const int kind = OMget_obj_kind(obj);
        if (kind == OM_KIND_REF) continue;  // what it refers to is checked where it lies
        if (kind == OM_KIND_VALUE) {
            const std::vector<OMexpr_ptr> exprs = OMget_dims_expr(obj);
            if (exprs.empty()) continue;
            std::vector<OMexpr_ptr> counts;
            for (const OMexpr_ptr& e : exprs) paths_of(e, &counts);
            const OMobj_id scope = OMret_obj_parent(obj);
            for (const OMexpr_ptr& c : counts) {
                std::string text;
                {
                    const ErrSquash quiet;
                    if (OMeval_expr_text(scope, *c, &text) != 1) continue;
                }
                char* end = nullptr;
                const long long value = std::strtoll(text.c_str(), &end, 10);
                if (end != text.c_str() && *end == '\0' && value < 0)
                    return refuse("%s is %lld, a count of %s", OMexpr_to_text(*c).c_str(), value,
                                  path.c_str());
            }
            continue;
        }
        if (kind == OM_KIND_GROUP_ARRAY) {
            int64_t n = 0;
            OMget_array_size_n(obj, &n);
            for (int64_t i = 0; i < n; ++i) {
                OMobj_id elem = OMnull_obj;
                if (OMget_array_val(obj, i, &elem, 0) == 1 && inside(elem, root))
                    todo.emplace_back(elem, path + "[" + std::to_string(i) + "]");
            }
            continue;
        }
        int n = 0;
        if (OMget_num_subobjs(obj, &n) != 1) continue;
        for (int i = 0; i < n; ++i) {
            OMobj_id sub = OMnull_obj;
            if (OMget_array_subobj(obj, i, &sub, 0) != 1) continue;
            const char* name = OMret_obj_name(sub);
            todo.emplace_back(sub, path.empty() ? std::string(name ? name : "")
                                                : path + "." + (name ? name : ""));
        }
    }
    return true;
}

// The open file: closed on every path.
class NcFile {
  public:
    ~NcFile() {
        if (open_) nc_close(id_);
    }
    int open(const std::string& path) {
        // Large reads in few calls: the library reads the file through a buffer of this size.
        size_t chunk = size_t(4) << 20;
        const int st = nc__open(path.c_str(), NC_NOWRITE, &chunk, &id_);
        open_ = st == NC_NOERR;
        return st;
    }
    int id() const { return id_; }

  private:
    int id_ = -1;
    bool open_ = false;
};

}  // namespace

int NCread_object(OMobj_id module, const char* file_name) {
    std::string path;
    if (!file_name || !kt_io::expand_name(file_name, path)) {
        ERRerror("Read netCDF", 1, ERR_ERROR, "Can't open data file: %s",
                 file_name ? file_name : "(no name)");
        return 0;
    }
    // Only a regular file is opened, never waiting on a pipe; the library reads that same file
    // through the descriptor held here.
    FILE* fp = kt_io::open_input(path);
    if (!fp) {
        const std::string why = kt_io::why_unopened(path, errno);
        ERRverror("Read netCDF", ERR_ERROR, "Can't open data file: %s: %s", file_name, why.c_str());
        return 0;
    }
    const std::unique_ptr<FILE, int (*)(FILE*)> hold(fp, &std::fclose);
    // The library is given only a file whose header it can take: it believes every count and
    // offset there.
    struct stat st {};
    std::string damage;
    if (fstat(fileno(fp), &st) != 0) {
        ERRverror(kReadObjectRoutine, ERR_ERROR, "can't open file for reading \"%s\": %s",
                  file_name, std::strerror(errno));
        return 0;
    }
    if (!NCcheck_classic_header(fp, static_cast<uint64_t>(st.st_size), &damage)) {
        ERRverror(kReadObjectRoutine, ERR_ERROR, "can't open file for reading \"%s\": %s",
                  file_name,
                  damage == "it is no netCDF classic file"
                      ? damage.c_str()
                      : ("it is damaged or cut short: " + damage).c_str());
        return 0;
    }
    NcFile nc;
    const std::string by_descriptor = "/proc/self/fd/" + std::to_string(fileno(fp));
    if (const int status = nc.open(by_descriptor); status != NC_NOERR) {
        // The library's own codes are negative; a positive one is a system error number that
        // names no reason of this file.
        ERRverror(kReadObjectRoutine, ERR_ERROR,
                  "can't open file for reading \"%s\": it is damaged or cut short%s%s%s", file_name,
                  status < 0 ? " (" : "", status < 0 ? nc_strerror(status) : "",
                  status < 0 ? ")" : "");
        return 0;
    }
    NcObjectReader r(nc.id(), file_name, static_cast<uint64_t>(st.st_size));

    std::string classes;
    if (r.NCread_class_attr(&classes) < 0) return 0;  // told by the class attribute's read
    // Nothing is built before the whole file is known to name data classes only, and no value
    // that would be called as a function.
    const std::vector<std::string> words = split(classes, '+');
    const bool listed = r.NCread_record_list();
    if (!r.NCcheck_contents(words)) return 0;
    // "net_cdf_out" anew from the root's classes, each of which names a class template:
    // nothing of the file is parsed as V.
    std::vector<OMobj_id> templates;
    for (const std::string& w : words)
        if (w != "group") templates.push_back(find_class(w));
    const OMobj_name out_name = OMstr_to_name(kOutName);
    if (const OMobj_id old = OMfind_subobj(module, out_name, 0); !OMis_null_obj(old)) {
        OMclr_obj_atts(old, OM_atts_locked);
        OMuser_destroy_obj(old);
    }
    OMobj_id root = OMnull_obj;
    if (templates.empty()) {
        if (OMcreate_obj(out_name, OM_type_group, module, OMnull_obj, OMlocal_proc_id, &root) != 1)
            root = OMnull_obj;
    } else {
        root = OMcopy_obj(templates[0], out_name, module, OMlocal_proc_id, 4);
        for (size_t k = 1; k < templates.size() && !OMis_null_obj(root); ++k)
            if (!has_class(root, templates[k])) OMmerge_obj(templates[k], root, 0);
    }
    if (OMis_null_obj(root)) {
        r.report("error creating out object");
        return 0;
    }
    OMset_obj_atts(root, OM_atts_write);

    if (listed) r.NCread_group_records(root);
    if (r.NCread_values(root) != 1 || !r.NCcheck_counts(root)) {
        r.report("error reading object: %s", r.why().c_str());
        // A tree whose counts lie is not left where a reader of the module would find it.
        if (r.refused()) OMuser_destroy_obj(root);
        return 0;
    }
    const OMobj_id out = OMfind_subobj(module, OMstr_to_name("out"), 0);
    if (OMis_null_obj(out)) {
        r.report("cannot find out object");
        return 0;
    }
    const int result = OMset_obj_ref(out, root, 0);
    if (result < 1) {
        r.report("error setting reference");
        return 0;
    }
    return result;
}

int NCread_object_update(OMobj_id module, int, int) {
    const std::optional<std::string> name = kt::om::Params(module).get_string("filename");
    if (!name || name->empty()) return 0;
    return NCread_object(module, name->c_str());
}

int NCwrite_object_update(OMobj_id module, int, int) {
    return NCwrite_object(module);
}
