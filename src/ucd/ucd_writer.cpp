/*
 * Writes the fields bound to a writer object into one UCD file, ASCII or binary.
 * KTWriteUCDUpdate() opens the file, puts a BindingSource in front of the object and hands both to
 * KTucd_encode(), which takes counts, coordinates, cell sets and data components from the source.
 * The arrays the source fetches for the encoder are held in its keep_ list, so the pointers it
 * gives out end with end_object(). The outcome, from opening to closing the file, is turned into
 * err and err_str of the object. The functions at the end create, free and call the object through
 * its base class.
 */
#include "src/ucd/ucd_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/io/output_file.h"
#include "src/ucd/ucd_writer_encode.h"

namespace {

// The end of the second line of every ASCII file.
constexpr const char* kMaker = "https://www.keltrova.example/";
// Reports on the output file go out under the name the writer's messages use.
constexpr const char* kWriteUcdRoutine = "write_ucd";

// a * b for counts read from a field; -1 when either is negative or the product does not fit.
int64_t times(int64_t a, int64_t b) {
    int64_t r = 0;
    return a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r) ? -1 : r;
}

// A float view of a numeric array object, released with the source's object. A negative need
// (a count that cannot be) fetches nothing.
template <typename T>
const T* fetch(OMobj_id id, int type, int64_t need, std::vector<ArrBlock<void>>* keep) {
    if (need < 0) return nullptr;
    ArrBlock<T> held;
    int64_t n = 0;
    if (OMis_null_obj(id) || OMget_array_sz_n(id, type, held.out(), &n, OM_GET_ARRAY_RD) != 1 ||
        !held)
        return nullptr;
    // p outlives held: release() passes the block on to keep, which owns it from here even if the
    // array turns out too short and null is returned.
    const T* p = held.get();
    keep->emplace_back(held.release());
    return n >= need ? p : nullptr;
}

std::string text_of(const OMXstr& s) {
    return kt::om::string_value(s.obj_id()).value_or("");
}

// A float truncated toward zero, kept within int and 0 for NaN.
int to_material(float v) {
    if (std::isnan(v)) return 0;
    // 2147483647 has no exact float and becomes 2^31 here, so each value that passes both tests
    // fits in an int; the largest of them is 2147483520.
    if (v >= 2147483647.0f) return 2147483647;
    if (v <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(v);
}

// The component as the encoder takes it. A range the field does not store is the range of the
// values themselves (NaN left out), never zeros.
bool fill_component(FLD_Data_Array* d, int64_t items, std::vector<ArrBlock<void>>* keep,
                    KTucd_component* out) {
    if (!d) return false;
    // A negative vector length counts as 0, which below means a component with label and units but
    // no values.
    out->veclen = std::max(0, int(d->veclen));
    out->label = text_of(d->labels);
    out->units = text_of(d->units);
    const size_t veclen = static_cast<size_t>(out->veclen);
    out->min.clear();
    out->max.clear();
    out->values = nullptr;
    if (veclen == 0) return true;
    const int64_t count = times(items, out->veclen);
    if (count < 0) return false;
    out->values = fetch<float>(d->values.obj_id(), DTYPE_FLOAT, count, keep);
    // Missing values are acceptable where none are needed: with 0 items the scan below does not
    // touch the null pointer.
    if (!out->values && count > 0) return false;
    // Sized only now: a vector length that no values back must not cost memory.
    out->min.assign(veclen, 0.0f);
    out->max.assign(veclen, 0.0f);

    bool stored = false;
    if (veclen == 1) {
        double lo = 0, hi = 0;
        // Both ends must be there; after a lone minimum, stored stays false and the scan below
        // overwrites it.
        stored = d->min.get_real_val(&lo) == 1 && d->max.get_real_val(&hi) == 1;
        out->min[0] = static_cast<float>(lo);
        out->max[0] = static_cast<float>(hi);
    } else {
        // For vectors the range comes from two arrays of veclen floats each; if either is missing
        // or too short, neither is used.
        const float* lo = fetch<float>(d->min_vec.obj_id(), DTYPE_FLOAT, out->veclen, keep);
        const float* hi = fetch<float>(d->max_vec.obj_id(), DTYPE_FLOAT, out->veclen, keep);
        if (lo && hi) {
            stored = true;
            std::memcpy(out->min.data(), lo, veclen * sizeof(float));
            std::memcpy(out->max.data(), hi, veclen * sizeof(float));
        }
    }
    if (stored) return true;
    // Scans each vector component through the interleaved values: with veclen 3, component 1 of
    // item 2 is value 7. A component with no items, or with NaN alone, gets the range 0 to 0.
    for (size_t k = 0; k < veclen; ++k) {
        bool any = false;
        float lo = 0, hi = 0;
        for (int64_t i = 0; i < items; ++i) {
            float v = out->values[static_cast<size_t>(i) * veclen + k];
            if (std::isnan(v)) continue;
            // The first value that is not NaN sets both ends; starting from 0 would pull the
            // minimum of 5 and 7 down to 0.
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            any = true;
        }
        out->min[k] = lo;
        out->max[k] = hi;
    }
    return true;
}

// The writer object's fields, one "in" element at a time.
class BindingSource : public KTucd_source {
  public:
    explicit BindingSource(Keltrova_KTWriteUCDCore& w) : w_(w) {}
    ~BindingSource() override { end_object(); }

    int64_t object_count() override { return int(w_.nobjs); }
    // Must succeed before the field and cell set methods below are called: they read through in_
    // without testing it.
    bool object(int64_t m) override {
        in_ = w_.in.KTWriteUCDCore_in_at(m);
        return in_ != nullptr;
    }
    // Lets go of the blocks fetched for this element; pointers handed out for it must not be used
    // afterwards.
    void end_object() override {
        keep_.clear();
        in_ = nullptr;
    }

    int64_t nnodes() override { return int64_t(in_->nnodes); }
    int nspace() override { return int(in_->nspace); }
    const float* coordinates() override {
        const int nspace = int(in_->nspace);
        if (nspace < 1 || nspace > 3) return nullptr;
        return fetch<float>(in_->coordinates.values.obj_id(), DTYPE_FLOAT, times(nnodes(), nspace),
                            &keep_);
    }
    void transform(float mat[16], float xlate[3]) override {
        // Whatever is missing keeps its identity part: a field without xform, or one whose mat has
        // fewer than 16 values, still gets a complete transform.
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        std::memcpy(mat, identity, sizeof(identity));
        xlate[0] = xlate[1] = xlate[2] = 0;
        OMobj_id xf = in_->xform.obj_id();
        if (OMis_null_obj(xf)) return;
        if (const float* m = fetch<float>(kt::om::Params(xf).find("mat"), DTYPE_FLOAT, 16, &keep_))
            std::memcpy(mat, m, 16 * sizeof(float));
        if (const float* t = fetch<float>(kt::om::Params(xf).find("xlate"), DTYPE_FLOAT, 3, &keep_))
            std::memcpy(xlate, t, 3 * sizeof(float));
    }

    // Only the sets the array holds: a count beyond it would be a lookup failure per set.
    int ncell_sets() override {
        return int(std::min<int64_t>(int(in_->ncell_sets), in_->cell_set.size()));
    }
    KTucd_set_shape set_shape(int s) override {
        KTucd_set_shape shape;
        Keltrova_KTWriteUCDCore_in_cell_set* cs = set(s);
        if (!cs) return shape;
        shape.ncells = int64_t(cs->ncells);
        shape.ndim = int(cs->cell_ndim);
        shape.nnodes = int(cs->cell_nnodes);
        shape.order = int(cs->cell_order);
        // Looked up by name with the shape's default as fallback, so a set without the flag keeps
        // that default.
        shape.poly_flag = kt::om::Params(cs->obj_id()).get("poly_flag", shape.poly_flag);
        return shape;
    }
    const int64_t* connect(int s) override {
        Keltrova_KTWriteUCDCore_in_cell_set* cs = set(s);
        if (!cs) return nullptr;
        return fetch<int64_t>(cs->node_connect_list.obj_id(), DTYPE_LONG,
                              times(int64_t(cs->ncells), int(cs->cell_nnodes)), &keep_);
    }
    int material(int s) override {
        Keltrova_KTWriteUCDCore_in_cell_set* cs = set(s);
        if (!cs || kt::om::Params(cs->obj_id()).get("nprops", 0) < 1) return 0;
        ArrBlock<float> props;
        int64_t size = 0;
        // Takes the first property value as the material of the whole set. props is released on
        // return, not held in keep_, because the number is copied out.
        if (FLDget_cell_props(cs->obj_id(), props.out(), &size, OM_GET_ARRAY_RD) != 1 || !props)
            return 0;
        return size >= 1 ? to_material(props[0]) : 0;
    }

    int node_components() override { return int(in_->nnode_data); }
    bool node_component(int comp, KTucd_component* out) override {
        return fill_component(in_->node_data.at(comp), nnodes(), &keep_, out);
    }

    int cell_components(int s) override {
        Keltrova_KTWriteUCDCore_in_cell_set* cs = set(s);
        // -1 says that the set is missing or has no count, which differs from a set with 0
        // components.
        return cs ? kt::om::Params(cs->obj_id()).get("ncell_data", -1) : -1;
    }
    int cell_veclen(int s, int comp) override {
        Keltrova_KTWriteUCDCore_in_cell_set* cs = set(s);
        FLD_Data_Array* d = cs ? cs->cell_data.KTWriteUCDCore_data_array_at(comp) : nullptr;
        return d ? int(d->veclen) : 0;
    }
    bool cell_component(int s, int comp, KTucd_component* out) override {
        Keltrova_KTWriteUCDCore_in_cell_set* cs = set(s);
        if (!cs) return false;
        return fill_component(cs->cell_data.KTWriteUCDCore_data_array_at(comp), int64_t(cs->ncells),
                              &keep_, out);
    }

  private:
    Keltrova_KTWriteUCDCore_in_cell_set* set(int s) {
        // Null when there is no set s, which the callers test for.
        return in_->cell_set.KTWriteUCDCore_cell_set_at(s);
    }

    Keltrova_KTWriteUCDCore& w_;
    // The current element; null before the first object() and after end_object().
    Keltrova_KTWriteUCDCore_in* in_ = nullptr;
    std::vector<ArrBlock<void>> keep_;
};

// Null for ok, ended_early and any status without a case; KTWriteUCDUpdate() deals with the first
// two before it asks, and for the others leaves err and err_str as they were.
const char* failure_text(KTucd_status s) {
    switch (s) {
        case KTucd_status::coord_access:
            return "write ucd: problem assigning coordinates array";
        case KTucd_status::no_cell_sets:
            return "write ucd: no cell sets of the right type";
        case KTucd_status::topology_alloc:
            return "Could not allocate memory for cell topology lists";
        case KTucd_status::connect_list:
            return "write_ucd: problem allocating node connect list";
        case KTucd_status::node_data:
            return "write ucd: problem assigning node data array";
        case KTucd_status::cell_data:
            return "write ucd: problem assigning cell data array";
        case KTucd_status::too_large:
            return "write ucd: too many nodes or cells for a binary file";
        case KTucd_status::missing_object:
            return "write ucd: problem accessing input field";
        case KTucd_status::write_failed:
            return "write ucd: could not write the whole file";
        default:
            return nullptr;
    }
}

}  // namespace

// Binds each member to the subobject of the quoted name under this group. The base is built first,
// as the members take their object id and parent from it.
Keltrova_KTWriteUCDCore::Keltrova_KTWriteUCDCore(OMobj_id omx_id, const char* omx_name,
                                                 int omx_mode, OMXobj* omx_parent,
                                                 const char* omx_type_path)
    : OMXgroup(omx_id, omx_name, omx_mode, omx_parent, omx_type_path),
      filename(OMXgroup::obj_id(1), "filename", OMX_MEMBER, static_cast<OMXgroup*>(this), "string"),
      in(OMXgroup::obj_id(1), "in", OMX_MEMBER, static_cast<OMXgroup*>(this)),
      top_name(OMXgroup::obj_id(1), "top_name", OMX_MEMBER, static_cast<OMXgroup*>(this), "string"),
      nobjs(OMXgroup::obj_id(1), "nobjs", OMX_MEMBER, static_cast<OMXgroup*>(this), "int"),
      binary(OMXgroup::obj_id(1), "binary", OMX_MEMBER, static_cast<OMXgroup*>(this), "int"),
      err(OMXgroup::obj_id(1), "err", OMX_MEMBER, static_cast<OMXgroup*>(this), "int"),
      err_str(OMXgroup::obj_id(1), "err_str", OMX_MEMBER, static_cast<OMXgroup*>(this), "string") {}

Keltrova_KTWriteUCDCore::~Keltrova_KTWriteUCDCore() = default;

// The void pointer is this very class, so the stub may cast it back to Keltrova_KTWriteUCDCore and
// to nothing else.
void* Keltrova_KTWriteUCDCore::class_cast(const char* name) {
    if (name && std::strcmp(name, "Keltrova_KTWriteUCDCore") == 0) return static_cast<void*>(this);
    return nullptr;
}

// Returns 1 whatever happens; a failure shows in err and err_str and, for trouble with opening or
// closing the file, in a report as well.
int Keltrova_KTWriteUCDCore::KTWriteUCDUpdate(int /*event_mask*/, int /*seq*/) {
    const bool as_binary = int(binary) != 0;
    const std::string name = text_of(filename);
    const std::string top = text_of(top_name);

    KTucd_status status = KTucd_status::ok;
    kt_io::OutputFile out = kt_io::OutputFile::open(name.c_str(), as_binary ? "wb" : "w");
    const bool opened = static_cast<bool>(out);
    if (!opened) {
        ERRverror(kWriteUcdRoutine, ERR_ERROR, "cannot write \"%s\": %s", name.c_str(),
                  out.why().c_str());
    } else {
        KTucd_encode_options opt;
        opt.binary = as_binary;
        opt.top_name = top.c_str();
        opt.maker = kMaker;
        {
            // Lives in a block of its own, so that the fetched arrays are released before the file
            // is closed.
            BindingSource src(*this);
            status = KTucd_encode(out.stream(), src, opt);
        }
        // Bytes still buffered can fail to reach the disc only now.
        if (!out.close()) {
            ERRverror(kWriteUcdRoutine, ERR_ERROR, "could not write all of \"%s\": %s",
                      name.c_str(), out.why().c_str());
            // A failure found by the encoder goes first and keeps its own text.
            if (status == KTucd_status::ok || status == KTucd_status::ended_early)
                status = KTucd_status::write_failed;
        }
    }

    // No branch before OMpop_ctx() may return, or the push would be left without its pop.
    OMpush_ctx(OMXgroup::obj_id(1), 0, 0, 0);
    if (!opened) {
        err = 1;
        err_str = as_binary ? "write_ucd: could not open file for ucd BINARY write"
                            : "write_ucd: could not open file for ucd write";
    } else if (status == KTucd_status::ok) {
        err = 0;
        err_str = "";
    } else if (status == KTucd_status::ended_early) {
        // An early end is not an error; err_str is left as it was.
        err = 0;
    } else if (const char* text = failure_text(status)) {
        err = 1;
        err_str = text;
    }
    OMpop_ctx(OMXgroup::obj_id(1));
    // Ends the operation the progress checks started, so that a stop asked for during this
    // write cannot stop the next operation.
    OMstatus_check(100, "<Idle>", nullptr);
    return 1;
}

// Gives null when there is no memory for the object. init_class_ptr() runs on the finished object;
// free_class_ptr() in Keltrova_KTWriteUCDCore__free() is its counterpart.
OMXgroup* Keltrova_KTWriteUCDCore__inst(OMobj_id id) {
    Keltrova_KTWriteUCDCore* object = new (std::nothrow)
        Keltrova_KTWriteUCDCore(id, nullptr, OMX_TOP, nullptr, "Keltrova.KTWriteUCDCore");
    if (!object) return nullptr;
    OMXgroup* group = object;
    group->init_class_ptr();
    return group;
}

// Undoes the creation in reverse: the class pointer goes first, while the object still exists.
void Keltrova_KTWriteUCDCore__free(OMXgroup* group) {
    if (!group) return;
    group->free_class_ptr();
    delete group;
}

// Gives 0 for a null group or one of another class, else the 1 of KTWriteUCDUpdate().
int Keltrova_KTWriteUCDCore__KTWriteUCDUpdate__stub(OMXgroup* group, int event_mask, int seq) {
    auto* object =
        group ? static_cast<Keltrova_KTWriteUCDCore*>(group->class_cast("Keltrova_KTWriteUCDCore"))
              : nullptr;
    if (!object) return 0;
    return object->KTWriteUCDUpdate(event_mask, seq);
}
