#include <netcdf.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/om/om_expr.h"
#include "src/io/file_open.h"
#include "src/io/output_file.h"
#include "src/ncobj/nc_object.h"

namespace {

constexpr const char* kWriteObjectRoutine = "NCwrite_object";
constexpr int kMaxClasses = 128;
// Class texts are limited to what the readers of these files take.
constexpr size_t kClassTextRoom = 2048;

// Match modes of the class templates: a value must be an instance of the template's value and
// hold the same value; a group an instance of the same structure.
constexpr int kMatchValue = 35;
constexpr int kMatchGroup = 33;

// The file type code of a platform type: the platform codes renumbered, with 6 left for a type
// the writer never stores.
int file_type_code(int platform_type) {
    switch (platform_type) {
        case DTYPE_LONG:
            return 8;
        case OM_TYPE_STRING:
            return 7;
        default:
            return platform_type;
    }
}

nc_type array_nc_type(int platform_type) {
    switch (platform_type) {
        case DTYPE_CHAR:
            return NC_CHAR;
        case DTYPE_BYTE:
            return NC_BYTE;
        case DTYPE_SHORT:
            return NC_SHORT;
        case DTYPE_INT:
            return NC_INT;
        case DTYPE_FLOAT:
            return NC_FLOAT;
        case DTYPE_DOUBLE:
            return NC_DOUBLE;
        default:
            return NC_INT;  // long, converted to int
    }
}

bool is_value_object(OMobj_id obj) {
    int type = 0;
    return OMget_data_type(obj, &type) == 1;
}

// Dimensions of an array (of values, of groups or of references); false for a scalar or a group.
bool array_dims(OMobj_id obj, int* ndim, int64_t* dims) {
    return OMget_array_dims_n(obj, ndim, dims) == 1 && *ndim > 0;
}

std::string name_of(OMobj_name name) {
    const char* s = OMname_to_str(name);
    return s ? s : "";
}

// The user classes of an object, at most kMaxClasses; false when they cannot be asked.
bool user_classes(OMobj_id obj, std::vector<OMobj_id>* out) {
    OMobj_id classes[kMaxClasses];
    int n = 0;
    if (OMget_user_classes(obj, classes, &n, kMaxClasses, 0, 4) != 1) return false;
    out->assign(classes, classes + std::max(0, std::min(n, kMaxClasses)));
    return true;
}

// A write of data waiting for the end of the definitions: every variable is defined first, in
// one define mode, so that the library lays the file out once instead of moving the data already
// written each time the header grows.
struct PendingPut {
    int varid = -1;
    nc_type type = NC_NAT;
    std::vector<size_t> count;   // empty for a scalar
    std::string var;             // for messages
    ArrBlock<const void> block;  // the platform's array, or
    std::vector<char> own;       // a value made here
    const void* data() const { return block ? block.get() : own.data(); }
};

// What NCget_leaf_value finds of a value object.
struct LeafValue {
    std::string name;
    int platform_type = 0;
    nc_type type = NC_NAT;
    std::vector<size_t> dims;  // empty for a scalar
    ArrBlock<const void> block;
    std::vector<char> own;
};

template <typename T>
std::vector<char> bytes_of(const T* values, size_t n) {
    std::vector<char> out(n * sizeof(T));
    std::memcpy(out.data(), values, out.size());
    return out;
}

class NcObjectWriter {
  public:
    NcObjectWriter(int id, std::string file) : id_(id), file_(std::move(file)) {}

    int NCwrite_class_attr(OMobj_id root);
    int NCwrite_tree(OMobj_id root, OMobj_id obj, const std::string& path, OMobj_id parent,
                     bool with_record);
    // Leaves define mode and writes every value defined → false when one of them failed
    // (reported; the others are written).
    bool put_values();

  private:
    int NCmatches_class_template(OMobj_id owner, OMobj_id obj, const std::string& name);
    int NCwrite_group_record(OMobj_id group, const std::string& path, OMobj_id parent);
    int NCcollect_group_classes(OMobj_id group, std::string* text, int* count, int* array);
    int NCwrite_leaf_var(OMobj_id obj, const std::string& path);
    int NCget_leaf_value(OMobj_id obj, LeafValue* v);

    void report(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A failed netCDF call for the variable (or dimension or attribute) named.
    void report_nc(const char* what, const std::string& name, int status);
    // The object path of a variable, in its "<var>_path" attribute; reported when refused.
    bool put_path_att(int varid, const std::string& var, const std::string& path);
    bool is_walking(OMobj_id obj) const;

    int id_;
    std::string file_;
    std::vector<PendingPut> puts_;
    std::vector<OMobj_id> walking_;  // the groups and arrays the walk is inside, outermost first
};

void NcObjectWriter::report(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    char text[1024];
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    // The texts of this writer may start with a blank.
    const char* t = text;
    while (*t == ' ') ++t;
    ERRverror(kWriteObjectRoutine, ERR_ERROR, "%s (writing \"%s\")", t, file_.c_str());
}

bool NcObjectWriter::put_path_att(int varid, const std::string& var, const std::string& path) {
    const std::string att = var + "_path";
    const int st = nc_put_att_text(id_, varid, att.c_str(), path.size() + 1, path.c_str());
    if (st == NC_NOERR) return true;
    report_nc(" cannot create netcdf path attribute", att, st);
    return false;
}

void NcObjectWriter::report_nc(const char* what, const std::string& name, int status) {
    report("%s %s: %s", what, name.c_str(), nc_strerror(status));
}

bool NcObjectWriter::is_walking(OMobj_id obj) const {
    for (const OMobj_id& w : walking_)
        if (w == obj) return true;
    return false;
}

int NcObjectWriter::NCwrite_class_attr(OMobj_id root) {
    std::vector<OMobj_id> classes;
    std::string text;
    if (user_classes(root, &classes) && !classes.empty()) {
        for (size_t k = 0; k < classes.size(); ++k) {
            OMobj_name name = OMnull_name;
            if (OMget_obj_name(classes[k], &name) != 1) {
                report(" cannot get class name");
                return 0;
            }
            if (k) text += '+';
            text += name_of(name);
        }
    } else {
        text = "group";
    }
    if (text.size() + 1 > kClassTextRoom) {
        report("too many classes");
        return 0;
    }
    const int st = nc_put_att_text(id_, NC_GLOBAL, "XP_CLASS", text.size() + 1, text.c_str());
    if (st != NC_NOERR) {
        report_nc("cannot create global netcdf attribute", "XP_CLASS", st);
        return 0;
    }
    return 1;
}

int NcObjectWriter::NCmatches_class_template(OMobj_id owner, OMobj_id obj,
                                             const std::string& name) {
    if (name.empty()) return 0;
    const int mode = is_value_object(obj) ? kMatchValue : kMatchGroup;
    std::vector<OMobj_id> classes;
    if (!user_classes(owner, &classes)) return 0;
    // The classes come in merge order: the object's own template, what it merges, then their
    // bases. A reader made from them gets a member's value from the first of them that gives it
    // one (a value or a connection), so that class decides; a class that only declares the
    // member (a cell set's function that its cell type sets) does not. A member no class gives
    // a value is decided by the first that declares it. A member a group inherits from its class
    // is a copy that keeps the type it was declared with, not an instance of the class's member:
    // it stands for that member when it has the same structure (and value).
    const bool inherited = OMget_obj_atts(obj, OM_atts_wasvirtual) != 0;
    OMobj_id decider = OMnull_obj;
    for (const OMobj_id& c : classes) {
        const OMobj_id found = OMfind_str_subobj(c, name.c_str(), 1);
        if (OMis_null_obj(found)) continue;
        if (OMis_null_obj(decider)) decider = found;
        if (OMhas_own_value(found) || OMget_obj_expr(found)) {
            decider = found;
            break;
        }
    }
    if (OMis_null_obj(decider)) return 0;
    if (OMmatch_obj(decider, obj, mode)) return 1;
    return inherited && OMmatch_obj(decider, obj, mode & 0x3) ? 1 : 0;
}

int NcObjectWriter::NCwrite_tree(OMobj_id root, OMobj_id obj, const std::string& path,
                                 OMobj_id parent, bool with_record) {
    if (is_value_object(obj)) {
        if (NCmatches_class_template(root, obj, path)) return 1;
        OMobj_name name = OMnull_name;
        if (OMget_obj_name(obj, &name) != 1) {
            report(" cannot get obj name");
            return 0;
        }
        if (NCmatches_class_template(parent, obj, name_of(name))) return 1;
        // Inherited members (marked "wasvirtual") are stored when they differ from their class,
        // which the tests above have found.
        if (OMget_obj_atts(obj, OM_atts_virtual) || OMget_obj_atts(obj, OM_atts_nosave)) return 1;
        return NCwrite_leaf_var(obj, path);
    }

    // A reference may lead back to a group the walk is inside: it is written once.
    if (is_walking(obj)) {
        report("%s refers back to an object that contains it; it is not written again",
               path.c_str());
        return 1;
    }
    walking_.push_back(obj);
    struct Leave {
        std::vector<OMobj_id>& w;
        ~Leave() { w.pop_back(); }
    } leave{walking_};

    int ndim = 0;
    int64_t dims[8];
    if (array_dims(obj, &ndim, dims)) {
        int64_t size = 0;
        OMget_array_size_n(obj, &size);
        NCwrite_group_record(obj, path, parent);
        for (int64_t i = 0; i < size; ++i) {
            OMobj_id elem = OMnull_obj, target = OMnull_obj;
            if (OMget_array_val(obj, i, &elem, 1) != 1 || OMget_obj_val(elem, &target) != 1)
                continue;
            NCwrite_tree(root, target, path + "[" + std::to_string(i) + "]", obj, false);
        }
        return 1;
    }

    if (with_record) NCwrite_group_record(obj, path, parent);
    int n = 0;
    OMget_num_subobjs_mode(obj, &n, 0x40000);
    // Every value of a group comes before its sub-groups.
    for (const bool values : {true, false}) {
        for (int i = 0; i < n; ++i) {
            OMobj_id sub = OMnull_obj;
            if (OMget_array_subobj(obj, i, &sub, 0x40001) != 1) continue;
            OMobj_name name = OMnull_name;
            const int st = OMget_obj_name(sub, &name);
            if (st != 1) return st;
            const OMobj_id child = OMfind_subobj(obj, name, 1);
            if (OMis_null_obj(child)) {
                report("cannot find object %s", path.c_str());
                return 0;
            }
            if (is_value_object(child) != values) continue;
            const std::string own = name_of(name);
            const std::string child_path = own.empty()    ? path
                                           : path.empty() ? own
                                                          : path + "." + own;
            NCwrite_tree(root, child, child_path, obj, !values);
        }
    }
    return 1;
}

int NcObjectWriter::NCwrite_group_record(OMobj_id group, const std::string& path, OMobj_id parent) {
    OMobj_name name = OMnull_name;
    if (OMget_obj_name(group, &name) != 1) {
        report(" cannot get obj name");
        return 0;
    }
    if (name_of(name).empty()) return 0;
    int ndim = 0;
    int64_t dims[8];
    if (!array_dims(group, &ndim, dims) && NCmatches_class_template(parent, group, name_of(name)))
        return 1;
    std::string text;
    int count = 0, array = 0;
    if (!NCcollect_group_classes(group, &text, &count, &array)) {
        report("cannot write classes for %s object", path.c_str());
        return 0;
    }
    if (count == 0) return 0;

    const std::string var = NCpath_to_var_name(path);
    int dim = -1, varid = -1;
    int st = nc_def_dim(id_, (var + "_dim").c_str(), text.size() + 1, &dim);
    if (st != NC_NOERR) {
        report_nc(" cannot create netcdf dimension", var + "_dim", st);
        return 0;
    }
    if ((st = nc_def_var(id_, var.c_str(), NC_CHAR, 1, &dim, &varid)) != NC_NOERR) {
        report_nc(" cannot create netcdf variable", var, st);
        return 0;
    }
    if (!put_path_att(varid, var, path)) return 0;
    const std::string dim_att = var + "_group_dim";
    if ((st = nc_put_att_int(id_, varid, dim_att.c_str(), NC_INT, 1, &count)) != NC_NOERR) {
        report_nc(" cannot create netcdf type attribute", dim_att, st);
        return 0;
    }
    if ((st = nc_put_att_int(id_, varid, "XPobject_classes", NC_INT, 1, &array)) != NC_NOERR) {
        report_nc(" cannot create netcdf type attribute", var + ":XPobject_classes", st);
        return 0;
    }
    PendingPut put;
    put.varid = varid;
    put.type = NC_CHAR;
    put.count = {text.size() + 1};
    put.var = var;
    put.own.assign(text.c_str(), text.c_str() + text.size() + 1);
    puts_.push_back(std::move(put));
    return 1;
}

int NcObjectWriter::NCcollect_group_classes(OMobj_id group, std::string* text, int* count,
                                            int* array) {
    text->clear();
    *count = 0;
    int ndim = 0;
    int64_t dims[8];
    int64_t elements = 1;
    *array = array_dims(group, &ndim, dims) ? 1 : 0;
    if (*array) OMget_array_size_n(group, &elements);
    bool first = true;
    for (int64_t i = 0; i < elements; ++i) {
        OMobj_id elem = group;
        if (*array && OMget_array_val(group, i, &elem, 1) != 1) {
            report(" cannot get array value");
            return 0;
        }
        OMobj_id target = OMnull_obj;
        if (OMget_obj_val(elem, &target) != 1) {
            report(" cannot get object value");
            return 0;
        }
        std::vector<OMobj_id> classes;
        std::vector<std::string> words;
        if (user_classes(target, &classes) && !classes.empty()) {
            for (const OMobj_id& c : classes) {
                OMobj_name name = OMnull_name;
                if (OMget_obj_name(c, &name) != 1) {
                    report(" cannot get class name");
                    return 0;
                }
                words.push_back(name_of(name));
            }
        } else {
            words.push_back("group");
        }
        for (size_t w = 0; w < words.size(); ++w) {
            const char* sep = first ? "" : w == 0 ? " " : "+";
            if (!first && text->size() + std::strlen(sep) + words[w].size() + 1 >= kClassTextRoom) {
                report("too many classes");
                *count = 0;
                return 0;
            }
            *text += sep;
            *text += words[w];
            first = false;
        }
        ++*count;
    }
    return 1;
}

int NcObjectWriter::NCget_leaf_value(OMobj_id obj, LeafValue* v) {
    OMobj_name name = OMnull_name;
    if (OMget_obj_name(obj, &name) != 1) {
        report(" cannot get object name");
        return 0;
    }
    v->name = name_of(name);
    if (OMget_data_type(obj, &v->platform_type) != 1) {
        report("cannot get type for object %s", v->name.c_str());
        return 0;
    }
    const int type = v->platform_type;
    int ndim = 0;
    int64_t dims[8];
    if (array_dims(obj, &ndim, dims)) {
        if (type < DTYPE_CHAR || type > DTYPE_LONG) {
            report("unsupported type %d for object %s", type, v->name.c_str());
            return 0;
        }
        v->type = array_nc_type(type);
        int got_type = OM_TYPE_UNSET;  // the array's own type
        void* p = nullptr;
        int64_t count = 0;
        if (OMget_array_sz_v(obj, &got_type, &p, &count, OM_GET_ARRAY_RD) != 1 || !p) return 0;
        ArrBlock<const void> block(p, count);
        int64_t product = 1;
        for (int j = 0; j < ndim; ++j) {
            if (dims[j] <= 0) return 0;
            product *= dims[j];
            v->dims.push_back(static_cast<size_t>(dims[j]));
        }
        if (product != count || got_type != type) {
            report("the array %s holds %lld values, not the %lld of its dimensions",
                   v->name.c_str(), static_cast<long long>(count), static_cast<long long>(product));
            return 0;
        }
        if (type != DTYPE_LONG) {
            v->block = std::move(block);
            return 1;
        }
        // Stored as int: only when every value fits.
        const auto* longs = static_cast<const int64_t*>(block.get());
        std::vector<int32_t> ints(static_cast<size_t>(count));
        for (int64_t i = 0; i < count; ++i) {
            if (longs[i] < std::numeric_limits<int32_t>::min() ||
                longs[i] > std::numeric_limits<int32_t>::max()) {
                report("Overflow - cannot store 64-bit values (%s)", v->name.c_str());
                return 0;
            }
            ints[static_cast<size_t>(i)] = static_cast<int32_t>(longs[i]);
        }
        v->own = bytes_of(ints.data(), ints.size());
        return 1;
    }

    switch (type) {
        case DTYPE_FLOAT:
        case DTYPE_DOUBLE: {
            double d = 0;
            if (OMget_real_val(obj, &d) != 1) return 0;
            v->type = NC_DOUBLE;
            v->own = bytes_of(&d, 1);
            return 1;
        }
        case DTYPE_LONG: {
            int i = 0;
            int64_t l = 0;
            const bool as_int = OMget_int_val(obj, &i) == 1;
            if (as_int && OMget_long_val(obj, &l) == 1 && l != i) {
                report("Overflow - cannot store 64-bit values (%s)", v->name.c_str());
                return 0;
            }
            if (!as_int) return 0;
            v->type = NC_INT;
            v->own = bytes_of(&i, 1);
            return 1;
        }
        case DTYPE_CHAR:
        case DTYPE_BYTE:
        case DTYPE_SHORT:
        case DTYPE_INT: {
            int i = 0;
            if (OMget_int_val(obj, &i) != 1) return 0;
            v->type = NC_INT;
            v->own = bytes_of(&i, 1);
            return 1;
        }
        case OM_TYPE_STRING: {
            char* s = nullptr;
            if (OMget_str_val(obj, &s, 0) != 1 || !s) {
                std::free(s);
                return 0;
            }
            const std::unique_ptr<char, decltype(&std::free)> hold(s, &std::free);
            const size_t n = std::strlen(s) + 1;
            v->type = NC_CHAR;
            v->dims = {n};
            v->own.assign(s, s + n);
            return 1;
        }
        default:
            report("unsupported type %d for object %s", type, v->name.c_str());
            return 0;
    }
}

int NcObjectWriter::NCwrite_leaf_var(OMobj_id obj, const std::string& path) {
    LeafValue v;
    if (!NCget_leaf_value(obj, &v)) return 0;
    const std::string var = NCpath_to_var_name(path);
    std::vector<int> dimids;
    for (size_t j = 0; j < v.dims.size(); ++j) {
        const std::string dim_name = var + "_dim_" + std::to_string(j);
        int dim = -1;
        const int st = nc_def_dim(id_, dim_name.c_str(), v.dims[j], &dim);
        if (st != NC_NOERR) {
            report_nc(" cannot create netcdf dimension", dim_name, st);
            return 0;
        }
        dimids.push_back(dim);
    }
    int varid = -1;
    int st = nc_def_var(id_, var.c_str(), v.type, static_cast<int>(dimids.size()), dimids.data(),
                        &varid);
    if (st != NC_NOERR) {
        report_nc(" cannot create netcdf variable", var, st);
        return 0;
    }
    if (!put_path_att(varid, var, path)) return 0;
    const std::string type_att = var + "_type";
    const int code = file_type_code(v.platform_type);
    if ((st = nc_put_att_int(id_, varid, type_att.c_str(), NC_INT, 1, &code)) != NC_NOERR) {
        report_nc(" cannot create netcdf type attribute", type_att, st);
        return 0;
    }
    PendingPut put;
    put.varid = varid;
    put.type = v.type;
    put.count = v.dims;
    put.var = var;
    put.block = std::move(v.block);
    put.own = std::move(v.own);
    puts_.push_back(std::move(put));
    return 1;
}

bool NcObjectWriter::put_values() {
    int st = nc_enddef(id_);
    if (st != NC_NOERR) {
        report_nc("cannot end the definitions of", "the file", st);
        return false;
    }
    bool ok = true;
    for (const PendingPut& p : puts_) {
        const std::vector<size_t> start(std::max<size_t>(p.count.size(), 1), 0);
        const std::vector<size_t> count = p.count.empty() ? std::vector<size_t>{1} : p.count;
        const void* d = p.data();
        switch (p.type) {
            case NC_BYTE:
                st = nc_put_vara_uchar(id_, p.varid, start.data(), count.data(),
                                       static_cast<const unsigned char*>(d));
                break;
            case NC_CHAR:
                st = nc_put_vara_text(id_, p.varid, start.data(), count.data(),
                                      static_cast<const char*>(d));
                break;
            case NC_SHORT:
                st = nc_put_vara_short(id_, p.varid, start.data(), count.data(),
                                       static_cast<const short*>(d));
                break;
            case NC_INT:
                st = nc_put_vara_int(id_, p.varid, start.data(), count.data(),
                                     static_cast<const int*>(d));
                break;
            case NC_FLOAT:
                st = nc_put_vara_float(id_, p.varid, start.data(), count.data(),
                                       static_cast<const float*>(d));
                break;
            default:
                st = nc_put_vara_double(id_, p.varid, start.data(), count.data(),
                                        static_cast<const double*>(d));
                break;
        }
        if (st != NC_NOERR) {
            report_nc(" cannot set values for netcdf variable", p.var, st);
            ok = false;
        }
    }
    puts_.clear();
    return ok;
}

// The netCDF file written into the output's file: closed on every path. The library writes the
// file the output opened, by its descriptor, so that the output puts it in place only once it is
// whole, and a file that fails is never put in place.
class NcWriteFile {
  public:
    ~NcWriteFile() { close(); }
    int create(int descriptor) {
        const std::string by_descriptor = "/proc/self/fd/" + std::to_string(descriptor);
        // Large writes in few calls, and no fill of what is written anyway.
        size_t chunk = size_t(4) << 20;
        int st = nc__create(by_descriptor.c_str(), NC_CLOBBER, 0, &chunk, &id_);
        open_ = st == NC_NOERR;
        int old = 0;
        if (open_) st = nc_set_fill(id_, NC_NOFILL, &old);
        return st;
    }
    int close() {
        if (!open_) return NC_NOERR;
        open_ = false;
        return nc_close(id_);
    }
    int id() const { return id_; }

  private:
    int id_ = -1;
    bool open_ = false;
};

}  // namespace

std::string NCpath_to_var_name(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (const char c : path) {
        if (c == '.')
            out += '_';
        else if (c != '[' && c != ']')
            out += c;
    }
    return out;
}

int NCwrite_object_file(OMobj_id root, const char* file_name) {
    if (!file_name) {
        ERRverror(kWriteObjectRoutine, ERR_ERROR, "bad filename: there is none");
        return 0;
    }
    std::string path;
    if (!kt_io::expand_name(file_name, path)) {
        ERRverror(kWriteObjectRoutine, ERR_ERROR, "bad filename \"%s\"", file_name);
        return 0;
    }
    // A name that takes no file is refused before the tree is walked.
    kt_io::OutputFile out = kt_io::OutputFile::open(file_name, "wb");
    if (!out) {
        ERRverror(kWriteObjectRoutine, ERR_ERROR, "can't open file for writing \"%s\": %s",
                  file_name, out.why().c_str());
        return 0;
    }
    NcWriteFile nc;
    // The file is open: what fails from here on is a write into it.
    if (const int st = nc.create(out.descriptor()); st != NC_NOERR) {
        ERRverror(kWriteObjectRoutine, ERR_ERROR, "could not write all of \"%s\": %s", file_name,
                  nc_strerror(st));
        return 0;
    }
    NcObjectWriter w(nc.id(), file_name);
    if (w.NCwrite_class_attr(root) != 1) {
        ERRverror(kWriteObjectRoutine, ERR_ERROR, "error writting object class in \"%s\"",
                  file_name);
        return 0;
    }
    if (w.NCwrite_tree(root, root, "", root, false) != 1) {
        ERRverror(kWriteObjectRoutine, ERR_ERROR, "error writing netCDF file \"%s\"", file_name);
        return 0;
    }
    w.put_values();
    if (const int st = nc.close(); st != NC_NOERR) {
        ERRverror(kWriteObjectRoutine, ERR_ERROR, "could not write all of \"%s\": %s", file_name,
                  nc_strerror(st));
        return 0;
    }
    if (!out.close()) {
        ERRverror(kWriteObjectRoutine, ERR_ERROR, "could not write all of \"%s\": %s", file_name,
                  out.why().c_str());
        return 0;
    }
    return 1;
}

int NCwrite_object(OMobj_id module) {
    const OMobj_id in = OMfind_subobj(module, OMstr_to_name("in"), 0);
    OMobj_id root = OMnull_obj;
    OMobj_id target = OMnull_obj;
    // A reference that refers to nothing stands for no object.
    const bool unbound = OMobj_is_type_of(in, OM_type_link) &&
                         (OMget_obj_ref(in, &target, 0) != 1 || OMis_null_obj(target));
    if (OMis_null_obj(in) || unbound || OMget_obj_val(in, &root) != 1) {
        ERRverror(kWriteObjectRoutine, ERR_ERROR, "can't access in subobj");
        return 0;
    }
    char* name = nullptr;
    const OMobj_id file = OMfind_subobj(module, OMstr_to_name("filename"), 1);
    if (OMget_str_val(file, &name, 0) != 1) {
        std::free(name);
        name = nullptr;
    }
    const std::unique_ptr<char, decltype(&std::free)> hold(name, &std::free);
    return NCwrite_object_file(root, name);
}
