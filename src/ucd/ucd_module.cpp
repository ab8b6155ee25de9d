/*
 * Moves one field to a UCD file and one UCD file into a field. Writing runs in a fixed order:
 * check_field refuses what the file cannot hold, then the output is opened, then KTucd_encode
 * pulls its data from a FieldSource, and close() settles whether the file was written. FieldSource
 * answers each request from the field services and owns the arrays it hands out until
 * end_object(). Reading opens the file through open_ucd, turns an empty one away and leaves the
 * parsing to KTucd_read_single_step. Failures are reported through ERRverror and come back as 0.
 */
#include "src/ucd/ucd_module.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/file/file.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/io/file_open.h"
#include "src/io/output_file.h"
#include "src/ucd/ucd_reader.h"
#include "src/ucd/ucd_writer_encode.h"

namespace {

constexpr const char* kReadRoutine = "read ucd";
constexpr const char* kWriteRoutine = "write_ucd";
// Size in bytes of the buffers for names, labels and units, with the terminating zero counted in.
constexpr int kNameBuf = 1024;

// The cell-set type names the file can hold, with their shapes.
struct UcdShape {
    const char* name;
    int ndim;
    int nnodes;
};
// check_field and set_shape both look types up here, so a type added to the table is accepted by
// the one and described by the other.
constexpr UcdShape kUcdShapes[] = {
    {"Point", 0, 1}, {"Line", 1, 2}, {"Tri", 2, 3},   {"Quad", 2, 4},
    {"Tet", 3, 4},   {"Pyr", 3, 5},  {"Prism", 3, 6}, {"Hex", 3, 8},
};

// The match is exact and case-sensitive: "Tri" is found, "tri" gives null. The result points into
// the static table and needs no freeing.
const UcdShape* ucd_shape_of(const char* name) {
    for (const UcdShape& s : kUcdShapes)
        if (std::strcmp(s.name, name) == 0) return &s;
    return nullptr;
}

// Returns 0 so that a caller can report and fail in one statement; in check_field, which returns
// bool, the 0 becomes false.
int write_fail(const char* message) {
    ERRverror(kWriteRoutine, ERR_ERROR, "%s", message);
    return 0;
}

// a * b for counts read from a field; -1 when either is negative or the product does not fit.
int64_t ucd_times(int64_t a, int64_t b) {
    // Callers test the result for below zero before they compare it with an array's size, so a
    // product that overflowed cannot pass as a small need. For example 4 and 3 give 12, and -1 and
    // 3 give -1.
    int64_t r = 0;
    return a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r) ? -1 : r;
}

// The range of each vector element over the items, NaNs passed over.
void value_ranges(const float* values, int64_t items, KTucd_component* c) {
    const size_t veclen = static_cast<size_t>(c->veclen);
    // An element with no items, or with nothing but NaNs, keeps this range of 0 to 0.
    c->min.assign(veclen, 0.0f);
    c->max.assign(veclen, 0.0f);
    for (size_t k = 0; k < veclen; ++k) {
        // The first number found sets both ends, so the zeros from assign never widen the range.
        // With veclen 2 and the values 1, NaN, 3, 5, element 0 gets 1 to 3 and element 1 gets 5 to
        // 5.
        bool any = false;
        for (int64_t i = 0; i < items; ++i) {
            const float v = values[static_cast<size_t>(i) * veclen + k];
            if (std::isnan(v)) continue;
            c->min[k] = any ? std::min(c->min[k], v) : v;
            c->max[k] = any ? std::max(c->max[k], v) : v;
            any = true;
        }
    }
}

// One field through the field services, as the encoder asks for it. The shapes are taken from
// the cell sets' type names, which write_ucd has checked against the table before.
class FieldSource : public KTucd_source {
  public:
    FieldSource(OMobj_id field, bool apply_xform) : field_(field), apply_xform_(apply_xform) {}

    // The source holds a single object, number 0, and the field itself stands for it.
    int64_t object_count() override { return 1; }
    bool object(int64_t m) override { return m == 0; }
    // Frees the arrays handed out for the object, so pointers from coordinates(), connect() and
    // the component calls must not be used after this.
    void end_object() override { keep_.clear(); }

    // A count that cannot be had is given as 0. check_field has already reported that case for the
    // writer, so nothing is reported here.
    int64_t nnodes() override {
        int64_t n = 0;
        return FLDget_nnodes(field_, &n) == 1 ? n : 0;
    }
    int nspace() override {
        int n = 0;
        return FLDget_nspace(field_, &n) == 1 ? n : 0;
    }
    const float* coordinates() override {
        ArrBlock<float> xyz;
        int64_t size = 0;
        // The array must hold at least nodes times nspace floats: 10 nodes in 2 dimensions need
        // 20. A shorter array is refused, because the reader of the pointer has no size to go by.
        const int64_t need = ucd_times(nnodes(), nspace());
        if (FLDget_coord(field_, xyz.out(), &size, OM_GET_ARRAY_RD) != 1 || !xyz || need < 0 ||
            size < need)
            return nullptr;
        return keep(std::move(xyz));
    }
    void transform(float mat[16], float xlate[3]) override {
        // The identity is put in first, so the caller gets a usable matrix when there is no
        // transformation or it is not wanted.
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(mat, identity, sizeof(identity));
        xlate[0] = xlate[1] = xlate[2] = 0;
        // The binary form keeps the coordinates as stored.
        if (apply_xform_ && has_xform_) std::memcpy(mat, xform_, sizeof(xform_));
    }

    int ncell_sets() override {
        int n = 0;
        return FLDget_ncell_sets(field_, &n) == 1 ? n : 0;
    }
    // On any failure the shape goes back without ndim, nnodes and order having been set here, and
    // without a report.
    KTucd_set_shape set_shape(int s) override {
        KTucd_set_shape shape;
        OMobj_id set;
        char name[kNameBuf] = "";
        if (FLDget_cell_set(field_, s, &set) != 1 || FLDget_cell_set_name(set, name, kNameBuf) != 1)
            return shape;
        const UcdShape* u = ucd_shape_of(name);
        if (!u || FLDget_ncells(set, &shape.ncells) != 1) return shape;
        shape.ndim = u->ndim;
        shape.nnodes = u->nnodes;
        shape.order = 1;
        return shape;
    }
    const int64_t* connect(int s) override {
        OMobj_id set;
        int64_t ncells = 0;
        // The length needed comes from the set's own node count here, not from the name table;
        // check_field has made sure that the two agree.
        int nn = 0;
        if (FLDget_cell_set(field_, s, &set) != 1 || FLDget_ncells(set, &ncells) != 1 ||
            FLDget_cell_set_nnodes(set, &nn) != 1)
            return nullptr;
        ArrBlock<int64_t> list;
        int64_t size = 0;
        const int64_t need = ucd_times(ncells, nn);
        if (FLDget_node_connect(set, list.out(), &size, OM_GET_ARRAY_RD) != 1 || !list ||
            need < 0 || size < need)
            return nullptr;
        return keep(std::move(list));
    }
    // The material is the first cell property of the set, cut to a whole number: 3.7 gives 3. A
    // set with no properties, or with a NaN there, gets 0.
    int material(int s) override {
        OMobj_id set;
        int nprops = 0;
        if (FLDget_cell_set(field_, s, &set) != 1 || FLDget_cell_nprops(set, &nprops) != 1 ||
            nprops < 1)
            return 0;
        ArrBlock<float> props;
        int64_t size = 0;
        if (FLDget_cell_props(set, props.out(), &size, OM_GET_ARRAY_RD) != 1 || !props || size < 1)
            return 0;
        const float v = props[0];
        if (std::isnan(v)) return 0;
        // Converting a float outside the range of int is undefined in C++, so both ends are
        // clamped first. As a float, 2147483647 rounds up to 2147483648, which is why the test is
        // >= and not >.
        if (v >= 2147483647.0f) return 2147483647;
        if (v <= -2147483648.0f) return -2147483647 - 1;
        return static_cast<int>(v);
    }

    int node_components() override {
        int n = 0;
        return FLDget_node_data_ncomp(field_, &n) == 1 ? n : 0;
    }
    // Fills out step by step, so after a false return it may hold a vector length, label and units
    // but no values.
    bool node_component(int comp, KTucd_component* out) override {
        int veclen = 0;
        if (FLDget_node_data_veclen(field_, comp, &veclen) != 1 || veclen < 0) return false;
        out->veclen = veclen;
        // A component without a readable label is named after its number, such as "data_0" for the
        // first, and missing units become a single blank.
        out->label = text(FLDget_node_data_label, field_, comp, "data_" + std::to_string(comp));
        out->units = text(FLDget_node_data_units, field_, comp, " ");
        ArrBlock<float> values;
        int64_t size = 0;
        const int64_t items = nnodes();
        const int64_t need = ucd_times(items, veclen);
        if (FLDget_typed_node_data(field_, comp, DTYPE_FLOAT, values.out(), &size,
                                   OM_GET_ARRAY_RD) != 1 ||
            !values || need < 0 || size < need)
            return false;
        // The pointer outlives this call because keep() takes over the block. value_ranges then
        // reads through it and needs out->veclen to be set already.
        out->values = keep(std::move(values));
        value_ranges(out->values, items, out);
        return true;
    }

    int cell_components(int s) override {
        OMobj_id set;
        int n = 0;
        if (FLDget_cell_set(field_, s, &set) != 1 || FLDget_cell_data_ncomp(set, &n) != 1) return 0;
        return n;
    }
    int cell_veclen(int s, int comp) override {
        OMobj_id set;
        int v = 0;
        if (FLDget_cell_set(field_, s, &set) != 1 || FLDget_cell_data_veclen(set, comp, &v) != 1)
            return 0;
        return v;
    }
    // The cell counterpart of node_component, with the set's cell count in place of the node
    // count; the component number counts within that one set.
    bool cell_component(int s, int comp, KTucd_component* out) override {
        OMobj_id set;
        int64_t ncells = 0;
        if (FLDget_cell_set(field_, s, &set) != 1 || FLDget_ncells(set, &ncells) != 1) return false;
        out->veclen = cell_veclen(s, comp);
        out->label = text(FLDget_cell_data_label, set, comp, "data_" + std::to_string(comp));
        out->units = text(FLDget_cell_data_units, set, comp, " ");
        ArrBlock<float> values;
        int64_t size = 0;
        const int64_t need = ucd_times(ncells, out->veclen);
        if (FLDget_typed_cell_data(set, comp, DTYPE_FLOAT, values.out(), &size, OM_GET_ARRAY_RD) !=
                1 ||
            !values || need < 0 || size < need)
            return false;
        out->values = keep(std::move(values));
        value_ranges(out->values, ncells, out);
        return true;
    }

    // The field's transformation: false when it cannot be read; the identity counts as none.
    bool read_xform() {
        // Must run before transform(), which sees no transformation until has_xform_ is set here.
        // A negative result is a failure; zero means the field has none.
        const int r = FLDget_xform(field_, xform_);
        if (r < 0) return false;
        has_xform_ = r > 0 && !MATmat_is_identity(xform_, 4);
        return true;
    }

  private:
    // Takes over a block and returns its data pointer. The pointer is fetched before release()
    // empties the block, and it stays good when keep_ grows, because only the owners move and not
    // the arrays.
    template <typename T>
    const T* keep(ArrBlock<T> block) {
        const T* p = block.get();
        keep_.emplace_back(block.release());
        return p;
    }
    static std::string text(int (*get)(OMobj_id, int, char*, int), OMobj_id id, int comp,
                            const std::string& fallback) {
        // The getter is passed in as a function, so node and cell labels and units share this
        // code. The last byte is set to zero below, so that a name filling the whole buffer still
        // ends.
        char buf[kNameBuf] = "";
        if (get(id, comp, buf, kNameBuf) != 1) return fallback;
        buf[kNameBuf - 1] = '\0';
        return buf;
    }

    OMobj_id field_;
    bool apply_xform_;
    bool has_xform_ = false;
    float xform_[16] = {};
    // The owners of the arrays handed out, with their element type dropped so that float and
    // integer blocks can share one list.
    std::vector<ArrBlock<void>> keep_;
};

// What the file cannot hold is refused here, before the file is touched.
bool check_field(OMobj_id field, FieldSource& src) {
    // Doubles as the set-up of src: the transformation read here is the one transform() later
    // gives to the encoder.
    if (!src.read_xform()) return write_fail("cannot get xform for ucd");
    int64_t nnodes = 0;
    if (FLDget_nnodes(field, &nnodes) != 1 || nnodes < 0) return write_fail("Error getting nnodes");
    int nspace = 0;
    if (FLDget_nspace(field, &nspace) != 1 || nspace < 1 || nspace > 3)
        return write_fail("Error getting nspace");
    int nsets = 0;
    if (FLDget_ncell_sets(field, &nsets) != 1 || nsets < 0) return write_fail("cannot get nsets");
    // Component count of the first set, which each later set must match.
    int cell_comps = 0;
    for (int s = 0; s < nsets; ++s) {
        OMobj_id set;
        if (FLDget_cell_set(field, s, &set) != 1) return write_fail("cannot get cell set");
        int64_t ncells = 0;
        if (FLDget_ncells(set, &ncells) != 1 || ncells < 0) return write_fail("cannot get ncells");
        int nn = 0;
        if (FLDget_cell_set_nnodes(set, &nn) != 1) return write_fail("cannot get cell nnodes");
        char name[kNameBuf] = "";
        if (FLDget_cell_set_name(set, name, kNameBuf) != 1)
            return write_fail("cannot get cell name");
        name[kNameBuf - 1] = '\0';
        const UcdShape* u = ucd_shape_of(name);
        // The node count must agree with the type's as well as the name: a "Quad" set with 8 nodes
        // a cell is refused, since set_shape would describe it with 4.
        if (!u || u->nnodes != nn) {
            ERRverror(kWriteRoutine, ERR_ERROR,
                      "unknown cell type, cannot convert (cell set %d is of type \"%s\")", s, name);
            return false;
        }
        int ncomp = 0;
        // A set whose count cannot be had is treated as having no cell data and is not refused for
        // that alone.
        if (FLDget_cell_data_ncomp(set, &ncomp) != 1) ncomp = 0;
        if (s == 0) {
            cell_comps = ncomp;
        } else if (ncomp != cell_comps) {
            return write_fail("cell sets with different data, cannot convert");
        }
    }
    return true;
}

const char* encode_failure(KTucd_status s) {
    switch (s) {
        case KTucd_status::coord_access:
            return "Error getting coordinates";
        case KTucd_status::no_cell_sets:
            return "no cell set with cells to write";
        case KTucd_status::topology_alloc:
            return "malloc failed for cells";
        case KTucd_status::connect_list:
            return "cannot get cell connectivity";
        case KTucd_status::node_data:
            return "Error getting node_data";
        case KTucd_status::cell_data:
            return "Error getting cell_data";
        case KTucd_status::too_large:
            return "too many nodes or cells for a binary file";
        case KTucd_status::interrupted:
            return "stopped by the user";
        // The remaining states, failed writes among them, share this text.
        default:
            return "could not write the whole file";
    }
}

// Opens a data file for reading, refusing pipes, devices and folders at once; null after the
// report every unreadable file gets.
FILE* open_ucd(const char* path) {
    std::string name;
    // A null path and a name that cannot be expanded both skip open_input and end in the same
    // report.
    FILE* fp = path && kt_io::expand_name(path, name) ? kt_io::open_input(name) : nullptr;
    if (!fp) {
        // errno is read straight after the failed open, before another call can change it.
        const std::string why = path ? kt_io::why_unopened(name, errno) : std::string();
        ERRverror(kReadRoutine, ERR_ERROR, "Error in read_ucd: can't read file:\n%s (%s)",
                  path ? path : "", why.c_str());
    }
    return fp;
}

}  // namespace

// Opens and closes the file by itself, so a caller may ask for the kind and then call read_ucd
// with the same path.
int read_ucd_file_type(const char* path) {
    FILE* fp = open_ucd(path);
    if (!fp) return 0;
    const int kind = KTucd_file_kind(fp);
    std::fclose(fp);
    return kind;
}

// A null path is the one failure that returns 0 with no report.
int read_ucd(const char* path, OMobj_id field) {
    if (!path) return 0;
    FILE* fp = open_ucd(path);
    if (!fp) return 0;
    // An empty file is reported like one that does not open, and the field is not touched.
    if (KTucd_file_kind(fp) == 0) {
        std::fclose(fp);
        ERRverror(kReadRoutine, ERR_ERROR, "Error in read_ucd: can't read file:\n%s (it is empty)",
                  path);
        return 0;
    }
    const int r = KTucd_read_single_step(fp, field, path);
    std::fclose(fp);
    // Any result but 1 counts as a failure, so callers see just 0 or 1.
    return r == 1 ? 1 : 0;
}

// The order of steps protects an existing file: the field is checked first, then the output
// opened, and close() is reached only after the encoder has succeeded.
int write_ucd(OMobj_id field, const char* filename, int format) {
    if (!filename || !*filename) return write_fail(" can't open file.");
    const bool binary = format == 0;
    // The transformation is applied for text alone; the binary form is written with the
    // coordinates as they are stored.
    FieldSource src(field, !binary);
    if (!check_field(field, src)) return 0;

    kt_io::OutputFile out = kt_io::OutputFile::open(filename, binary ? "wb" : "w");
    if (!out) {
        ERRverror(kWriteRoutine, ERR_ERROR, " can't open file. \"%s\": %s", filename,
                  out.why().c_str());
        return 0;
    }
    KTucd_encode_options opt;
    opt.binary = binary;
    opt.top_name = "ucd";
    opt.maker = "write_ucd";
    const KTucd_status status = KTucd_encode(out.stream(), src, opt);
    // ended_early is accepted along with ok, and the file is then closed and kept like a complete
    // one.
    if (status != KTucd_status::ok && status != KTucd_status::ended_early) {
        // Given up: the file that was there stays as it was.
        ERRverror(kWriteRoutine, ERR_ERROR, "%s; \"%s\" not written", encode_failure(status),
                  filename);
        return 0;
    }
    // Output can still fail at this point, for instance when buffered data meets a full disk, so
    // success is returned only after close() has agreed.
    if (!out.close()) {
        ERRverror(kWriteRoutine, ERR_ERROR, "could not write all of \"%s\": %s", filename,
                  out.why().c_str());
        return 0;
    }
    return 1;
}

int DVwrite_ucd_update(OMobj_id obj, int /*event_mask*/, int /*seq*/) {
    const kt::om::Params p(obj);
    const OMobj_id in = p.object("in");
    // An unset file name becomes an empty string, which write_ucd refuses with its own report.
    const std::string name = p.get_string("filename").value_or("");
    const int format = p.get("format", 0);
    if (OMis_null_obj(in)) return write_fail("no input field");
    return write_ucd(in, name.c_str(), format);
}
