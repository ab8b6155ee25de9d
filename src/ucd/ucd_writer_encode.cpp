#include "src/ucd/ucd_writer_encode.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <memory>

#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/base/status.h"
#include "platform/fld/cell_catalogue.h"

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr size_t kMaxPiece = 1000000000;  // bytes per fwrite of a whole array
constexpr int kLabelBlock = 1024;

// The output stream: printf for the occasional line of text, a staging buffer for binary items
// and for the numbers of the bulk text lines. The first refused write is remembered and
// everything after it is dropped, so the caller checks once per step instead of after every
// item.
class Out {
  public:
    explicit Out(FILE* fp) : fp_(fp) {}
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    bool ok() const { return ok_; }

    __attribute__((format(printf, 2, 3))) void text(const char* format, ...) {
        if (!drain()) return;
        va_list ap;
        va_start(ap, format);
        if (std::vfprintf(fp_, format, ap) < 0) ok_ = false;
        va_end(ap);
    }

    void byte(unsigned char b) {
        if (used_ == sizeof(buf_)) drain();
        buf_[used_++] = b;
    }
    void u32(uint32_t v) {
        if (used_ + 4 > sizeof(buf_)) drain();
        unsigned char* p = buf_ + used_;
        p[0] = static_cast<unsigned char>(v);
        p[1] = static_cast<unsigned char>(v >> 8);
        p[2] = static_cast<unsigned char>(v >> 16);
        p[3] = static_cast<unsigned char>(v >> 24);
        used_ += 4;
    }
    void i32(int64_t v) { u32(static_cast<uint32_t>(v)); }

    // Text of the bulk lines, staged: the same characters as printf's "%s", "%lld" and "%f"
    // (six decimals, "nan", "inf" and signs included), at a fraction of printf's cost.
    void str(const char* s) {
        for (; *s; ++s) byte(static_cast<unsigned char>(*s));
    }
    void integer(long long v) {
        if (sizeof(buf_) - used_ < kNumberRoom) drain();
        char* at = reinterpret_cast<char*>(buf_ + used_);
        used_ += static_cast<size_t>(std::to_chars(at, at + kNumberRoom, v).ptr - at);
    }
    void fixed6(float v) {
        if (sizeof(buf_) - used_ < kNumberRoom) drain();
        char* at = reinterpret_cast<char*>(buf_ + used_);
        std::to_chars_result r = std::to_chars(at, at + kNumberRoom, static_cast<double>(v),
                                               std::chars_format::fixed, 6);
        // The largest float takes 47 characters, so this cannot fail; were it to, printf knows.
        if (r.ec != std::errc{}) r.ptr = at + std::snprintf(at, kNumberRoom, "%f", v);
        used_ += static_cast<size_t>(r.ptr - at);
    }
    void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
    void zeros(size_t n) {
        for (size_t i = 0; i < n; ++i) byte(0);
    }
    // A whole float array, straight from the caller's memory on a little-endian machine.
    void f32_array(const float* v, int64_t n) {
        if constexpr (std::endian::native == std::endian::little) {
            drain();
            const char* p = reinterpret_cast<const char*>(v);
            size_t left = static_cast<size_t>(n) * sizeof(float);
            while (ok_ && left > 0) {
                size_t piece = std::min(left, kMaxPiece);
                if (std::fwrite(p, 1, piece, fp_) != piece) ok_ = false;
                p += piece;
                left -= piece;
            }
        } else {
            for (int64_t i = 0; i < n; ++i) f32(v[i]);
        }
    }
    // Puts out what the staging buffer holds (text and binary items must not interleave
    // without it).
    bool drain() {
        if (ok_ && used_ > 0 && std::fwrite(buf_, 1, used_, fp_) != used_) ok_ = false;
        used_ = 0;
        return ok_;
    }

  private:
    static constexpr size_t kNumberRoom = 64;

    FILE* fp_;
    bool ok_ = true;
    size_t used_ = 0;
    unsigned char buf_[1 << 16];
};

// Labels (or units) joined by "." in a block of 1024 bytes that always ends in a NUL; joined
// texts too long for the block are cut.
void label_block(Out& out, const std::vector<const std::string*>& texts) {
    std::string joined;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i) joined += '.';
        joined += *texts[i];
    }
    size_t n = std::min(joined.size(), static_cast<size_t>(kLabelBlock - 1));
    for (size_t i = 0; i < n; ++i) out.byte(static_cast<unsigned char>(joined[i]));
    out.zeros(kLabelBlock - n);
}

void fold_range(KTucd_component* into, const KTucd_component& from) {
    for (size_t k = 0; k < into->min.size() && k < from.min.size(); ++k)
        into->min[k] = std::min(into->min[k], from.min[k]);
    for (size_t k = 0; k < into->max.size() && k < from.max.size(); ++k)
        into->max[k] = std::max(into->max[k], from.max[k]);
}

// The header of a binary data section: labels, units, component count, vector lengths padded
// to max(components, values) entries, then the minima and maxima of every value.
void binary_data_header(Out& out, const std::vector<KTucd_component>& comps, int nvalues) {
    std::vector<const std::string*> labels, units;
    for (const KTucd_component& c : comps) {
        labels.push_back(&c.label);
        units.push_back(&c.units);
    }
    label_block(out, labels);
    label_block(out, units);
    out.i32(static_cast<int64_t>(comps.size()));
    int64_t entries = std::max<int64_t>(static_cast<int64_t>(comps.size()), nvalues);
    for (const KTucd_component& c : comps) out.i32(c.veclen);
    for (int64_t i = static_cast<int64_t>(comps.size()); i < entries; ++i) out.i32(0);
    for (const KTucd_component& c : comps)
        for (int k = 0; k < c.veclen; ++k) out.f32(c.min[static_cast<size_t>(k)]);
    for (const KTucd_component& c : comps)
        for (int k = 0; k < c.veclen; ++k) out.f32(c.max[static_cast<size_t>(k)]);
}

void ascii_data_header(Out& out, const std::vector<KTucd_component>& comps, bool trailing_blank) {
    out.text(trailing_blank ? "%d " : "%d", static_cast<int>(comps.size()));
    for (const KTucd_component& c : comps) out.text(trailing_blank ? "%d " : " %d", c.veclen);
    out.text("\n");
    for (const KTucd_component& c : comps) out.text("%s, %s\n", c.label.c_str(), c.units.c_str());
}

// The kind a set is written as: the first-order kind with a shape, stored as plain cells, of the
// set's dimension and node count. A poly set is written only where its kind has a poly form
// whose cells are those of the plain kind (polylines, triangle strips); points, second-order
// and other poly sets are not written.
const fld::CellKind* written_kind(const KTucd_set_shape& shape) {
    if (shape.ncells < 1 || shape.order != 1) return nullptr;
    if (shape.poly_flag != 0 && shape.poly_flag != 1) return nullptr;
    const fld::CellKind* plain = nullptr;
    bool has_poly_form = false;
    for (const fld::CellKind& k : fld::kCellKinds) {
        if (k.shape == fld::CellShape::none || k.order != 1 || k.ndim != shape.ndim ||
            k.nnodes != shape.nnodes)
            continue;
        if (k.poly == fld::CellPoly::none)
            plain = &k;
        else
            has_poly_form = true;
    }
    if (!plain || plain->ucd_code < 0) return nullptr;
    return shape.poly_flag == 0 || has_poly_form ? plain : nullptr;
}

// The part of a set that the file holds: its kind and its nodes.
struct WrittenSet {
    int index;
    const fld::CellKind* kind;
    int64_t ncells;
    int nnodes;
    const int64_t* connect = nullptr;
    int material = 0;
};

// Ends the current object on every path.
struct ObjectScope {
    KTucd_source& src;
    ~ObjectScope() { src.end_object(); }
};

class Encoder {
  public:
    Encoder(FILE* fp, KTucd_source& src, const KTucd_encode_options& opt)
        : out_(fp), src_(src), binary_(opt.binary), opt_(opt) {}

    KTucd_status run() {
        if (binary_) {
            out_.byte(7);
        } else {
            out_.text("# ZIV UCD File\n");
            out_.text("# Generated by ZIV/Zedezud write_ucd: %s\n", opt_.maker ? opt_.maker : "");
            out_.text("# OBJECT name=\"%s\"\n", opt_.top_name ? opt_.top_name : "");
            out_.text("# num_nodes num_cells num_node_data num_cell_data num_model_data\n");
        }
        for (int64_t m = 0; m < src_.object_count(); ++m) {
            if (!src_.object(m)) return finish(KTucd_status::missing_object);
            ObjectScope scope{src_};
            KTucd_status s = object();
            if (s != KTucd_status::ok) return finish(s);
        }
        return finish(KTucd_status::ok);
    }

  private:
    KTucd_status finish(KTucd_status s) {
        if (!out_.drain() && s != KTucd_status::interrupted) return KTucd_status::write_failed;
        return s;
    }
    KTucd_status checked(KTucd_status s) { return out_.drain() ? s : KTucd_status::write_failed; }
    // A line that tells a reader of the file why it stops.
    void note(const char* text) {
        out_.drain();
        out_.text("%s\n", text);
    }

    KTucd_status object() {
        const int64_t nnodes = src_.nnodes();
        if (nnodes <= 0) {
            if (!binary_) out_.text("# end of object\n# End of File\n");
            return checked(KTucd_status::ended_early);
        }
        const float* coords = src_.coordinates();
        const int nspace = std::clamp(src_.nspace(), 1, 3);
        if (!coords) {
            if (!binary_) note(" *** FILE WRITE STOPPED EARLY, COORD ACCESS ERROR! ***");
            return KTucd_status::coord_access;
        }
        std::vector<WrittenSet> sets;
        int64_t num_cells = 0;
        int64_t list_length = 0;
        const int nsets = src_.ncell_sets();
        for (int s = 0; s < nsets; ++s) {
            KTucd_set_shape shape = src_.set_shape(s);
            const fld::CellKind* kind = written_kind(shape);
            if (!kind) continue;
            // No connect list can hold a set whose node count overflows.
            int64_t length = 0;
            if (__builtin_mul_overflow(shape.ncells, shape.nnodes, &length) ||
                __builtin_add_overflow(list_length, length, &list_length) ||
                __builtin_add_overflow(num_cells, shape.ncells, &num_cells))
                return KTucd_status::connect_list;
            sets.push_back({s, kind, shape.ncells, shape.nnodes});
        }
        if (sets.empty()) {
            if (binary_)
                ERRprint(2, " *** FILE WRITE STOPPED EARLY! ***\n");
            else
                note(" *** FILE WRITE STOPPED EARLY! ***");
            return KTucd_status::no_cell_sets;
        }
        // The data is fetched before the counts are written: a component count that no
        // components back fails at the first missing one, without visiting or allocating for
        // the rest.
        std::vector<KTucd_component> node_comps;
        int num_node_data = 0;
        KTucd_status s = gather_node_data(&node_comps, &num_node_data);
        if (s != KTucd_status::ok) return s;
        const int ncell_comp = nsets > 0 ? src_.cell_components(0) : -1;
        CellData cell;
        int num_cell_data = 0;
        if (ncell_comp >= 0) {
            s = gather_cell_data(sets, ncell_comp, &cell, &num_cell_data);
            if (s != KTucd_status::ok) return s;
        }

        if (binary_) {
            // Every count, node number and cell id of the form is 32-bit: a mesh beyond that
            // cannot be written without corrupting the file.
            if (nnodes > kInt32Max || num_cells > kInt32Max || list_length > kInt32Max ||
                next_cell_id_ + num_cells - 1 > kInt32Max)
                return KTucd_status::too_large;
            out_.i32(nnodes);
            out_.i32(num_cells);
            out_.i32(num_node_data);
            out_.i32(num_cell_data);
            out_.i32(0);
            out_.i32(list_length);
        } else {
            out_.text("%lld %lld %d %d %d\n", static_cast<long long>(nnodes),
                      static_cast<long long>(num_cells), num_node_data, num_cell_data, 0);
        }
        if (!out_.drain()) return KTucd_status::write_failed;

        float mat[16], xlate[3];
        src_.transform(mat, xlate);
        Transform xf(mat, xlate);
        if (!binary_) {
            for (int64_t i = 0; i < nnodes && out_.ok(); ++i) {
                float p[3];
                xf.apply(coords + i * nspace, nspace, p);
                out_.integer(i + 1);
                for (float v : p) {
                    out_.byte(' ');
                    out_.fixed6(v);
                }
                out_.byte('\n');
            }
            if (!out_.ok()) return KTucd_status::write_failed;
        }

        s = cells(sets);
        if (s != KTucd_status::ok) return s;
        if (binary_) {
            s = node_list(sets);
            if (s != KTucd_status::ok) return s;
            s = binary_coordinates(coords, nnodes, nspace, xf);
            if (s != KTucd_status::ok) return s;
        }
        if (num_node_data > 0) {
            s = node_data(nnodes, node_comps, num_node_data);
            if (s != KTucd_status::ok) return s;
        }
        // A binary file holds a data section only for a positive value count, as its header
        // tells readers: an empty section would be bytes that no count accounts for.
        if (ncell_comp >= 0 && (!binary_ || num_cell_data > 0)) {
            s = cell_data(sets, cell, num_cell_data);
            if (s != KTucd_status::ok) return s;
        }
        return checked(KTucd_status::ok);
    }

    // The transform of the node positions; the identity is left out so that stored
    // coordinates pass unchanged.
    class Transform {
      public:
        Transform(const float* mat, const float* xlate) {
            std::memcpy(m_, mat, sizeof(m_));
            std::memcpy(t_, xlate, sizeof(t_));
            identity_ = MATmat_is_identity(m_, 4) && t_[0] == 0 && t_[1] == 0 && t_[2] == 0;
        }
        void apply(const float* in, int nspace, float* p) const {
            p[0] = in[0];
            p[1] = nspace > 1 ? in[1] : 0.0f;
            p[2] = nspace > 2 ? in[2] : 0.0f;
            if (identity_) return;
            MATvec3_mat4_multiply(p, m_, p);
            p[0] += t_[0];
            p[1] += t_[1];
            p[2] += t_[2];
        }

      private:
        Matr4 m_;
        float t_[3];
        bool identity_;
    };

    KTucd_status cells(std::vector<WrittenSet>& sets) {
        int64_t number = 0;  // ASCII cell numbers restart with each object
        for (WrittenSet& set : sets) {
            set.connect = src_.connect(set.index);
            if (!set.connect) return KTucd_status::connect_list;
            set.material = src_.material(set.index);
            // Binary line records carry no material, as readers of the form expect.
            const int material =
                binary_ && set.kind->shape == fld::CellShape::line ? 0 : set.material;
            for (int64_t c = 0; c < set.ncells; ++c) {
                if (c % 500 == 0) {
                    int stop = 0;
                    OMstatus_check(static_cast<int>(100.0 * static_cast<double>(c) /
                                                    static_cast<double>(set.ncells)),
                                   "write ucd", &stop);
                    if (stop) {
                        note(" *** FILE WRITE INTERRUPTED! ***");
                        return KTucd_status::interrupted;
                    }
                }
                const int64_t* nodes = set.connect + c * set.nnodes;
                if (binary_) {
                    out_.i32(next_cell_id_++);
                    out_.i32(material);
                    out_.i32(set.nnodes);
                    out_.i32(set.kind->ucd_code);
                } else {
                    out_.integer(++number);
                    out_.byte(' ');
                    out_.integer(material);
                    out_.byte(' ');
                    out_.str(set.kind->ucd_name);
                    for (int k = 0; k < set.nnodes; ++k) {
                        out_.byte(' ');
                        out_.integer(nodes[k] + 1);
                    }
                    out_.byte('\n');
                    if (!out_.ok()) return KTucd_status::write_failed;
                }
            }
        }
        return checked(KTucd_status::ok);
    }

    KTucd_status node_list(const std::vector<WrittenSet>& sets) {
        for (const WrittenSet& set : sets) {
            const int64_t n = set.ncells * set.nnodes;
            for (int64_t i = 0; i < n; ++i) out_.i32(set.connect[i] + 1);
        }
        return checked(KTucd_status::ok);
    }

    KTucd_status binary_coordinates(const float* coords, int64_t nnodes, int nspace,
                                    const Transform& xf) {
        for (int axis = 0; axis < 3; ++axis) {
            for (int64_t i = 0; i < nnodes; ++i) {
                float p[3];
                xf.apply(coords + i * nspace, nspace, p);
                out_.f32(p[axis]);
            }
        }
        return checked(KTucd_status::ok);
    }

    // The node-data components; num is the sum of their vector lengths.
    KTucd_status gather_node_data(std::vector<KTucd_component>* comps, int* num) {
        const int ncomp = std::max(0, src_.node_components());
        int64_t total = 0;
        for (int i = 0; i < ncomp; ++i) {
            KTucd_component c;
            if (!src_.node_component(i, &c)) return KTucd_status::node_data;
            c.veclen = std::max(0, c.veclen);
            c.min.resize(static_cast<size_t>(c.veclen), 0.0f);
            c.max.resize(static_cast<size_t>(c.veclen), 0.0f);
            total += c.veclen;
            // The count is written as a 32-bit number.
            if (total > kInt32Max) return KTucd_status::node_data;
            comps->push_back(std::move(c));
        }
        *num = static_cast<int>(total);
        return KTucd_status::ok;
    }

    KTucd_status node_data(int64_t nnodes, const std::vector<KTucd_component>& comps,
                           int num_node_data) {
        if (binary_) {
            binary_data_header(out_, comps, num_node_data);
            for (const KTucd_component& c : comps) out_.f32_array(c.values, nnodes * c.veclen);
            for (int i = 0; i < num_node_data; ++i) out_.i32(0);
            return checked(KTucd_status::ok);
        }
        ascii_data_header(out_, comps, false);
        for (int64_t n = 0; n < nnodes && out_.ok(); ++n) {
            out_.integer(n + 1);
            for (const KTucd_component& c : comps) {
                for (int k = 0; k < c.veclen; ++k) {
                    out_.byte(' ');
                    out_.fixed6(c.values[n * c.veclen + k]);
                }
            }
            out_.byte('\n');
        }
        return checked(KTucd_status::ok);
    }

    // Cell data is written for the written sets only, so that the values line up with the
    // cells of the file; every written set must carry the components of set 0 with the same
    // vector lengths. Names come from set 0 even when its cells are not written; the range
    // spans the written sets.
    struct CellData {
        std::vector<KTucd_component> first;               // names, lengths and ranges
        std::vector<std::vector<KTucd_component>> comps;  // comps[s][i]: written set s
    };

    KTucd_status gather_cell_data(const std::vector<WrittenSet>& sets, int ncomp, CellData* cd,
                                  int* num) {
        for (const WrittenSet& set : sets)
            if (src_.cell_components(set.index) < ncomp) return KTucd_status::cell_data;
        cd->comps.assign(sets.size(), {});
        int64_t total = 0;
        for (int i = 0; i < ncomp; ++i) {
            const int veclen = std::max(0, src_.cell_veclen(0, i));
            // Layouts are compared before any values are fetched.
            for (const WrittenSet& set : sets)
                if (std::max(0, src_.cell_veclen(set.index, i)) != veclen)
                    return KTucd_status::cell_data;
            KTucd_component f;
            for (size_t s = 0; s < sets.size(); ++s) {
                KTucd_component c;
                if (!src_.cell_component(sets[s].index, i, &c) || c.veclen != veclen)
                    return KTucd_status::cell_data;
                if (s == 0) {
                    f.label = c.label;
                    f.units = c.units;
                    f.min = c.min;
                    f.max = c.max;
                } else {
                    fold_range(&f, c);
                }
                cd->comps[s].push_back(std::move(c));
            }
            if (sets[0].index != 0) {
                KTucd_component named;
                f.label.clear();
                f.units.clear();
                if (src_.cell_component(0, i, &named)) {
                    f.label = named.label;
                    f.units = named.units;
                }
            }
            f.veclen = veclen;
            f.min.resize(static_cast<size_t>(veclen), 0.0f);
            f.max.resize(static_cast<size_t>(veclen), 0.0f);
            total += veclen;
            // The count is written as a 32-bit number.
            if (total > kInt32Max) return KTucd_status::cell_data;
            cd->first.push_back(std::move(f));
        }
        *num = static_cast<int>(total);
        return KTucd_status::ok;
    }

    KTucd_status cell_data(const std::vector<WrittenSet>& sets, const CellData& cd,
                           int num_cell_data) {
        const std::vector<KTucd_component>& first = cd.first;
        const size_t nc = first.size();
        if (binary_) {
            binary_data_header(out_, first, num_cell_data);
            for (size_t i = 0; i < nc; ++i)
                for (size_t s = 0; s < sets.size(); ++s)
                    out_.f32_array(cd.comps[s][i].values, sets[s].ncells * first[i].veclen);
            for (int i = 0; i < num_cell_data; ++i) out_.i32(0);
            return checked(KTucd_status::ok);
        }
        ascii_data_header(out_, first, true);
        int64_t number = 0;
        for (size_t s = 0; s < sets.size() && out_.ok(); ++s) {
            for (int64_t c = 0; c < sets[s].ncells && out_.ok(); ++c) {
                out_.integer(++number);
                out_.byte(' ');
                for (size_t i = 0; i < nc; ++i) {
                    const int veclen = first[i].veclen;
                    for (int k = 0; k < veclen; ++k) {
                        out_.fixed6(cd.comps[s][i].values[c * veclen + k]);
                        out_.byte(' ');
                    }
                }
                out_.byte('\n');
            }
        }
        return checked(KTucd_status::ok);
    }

    Out out_;
    KTucd_source& src_;
    const bool binary_;
    const KTucd_encode_options& opt_;
    int64_t next_cell_id_ = 0;  // binary cell ids run on over the whole file
};

}  // namespace

int KTucd_shape_code(const KTucd_set_shape& shape) {
    const fld::CellKind* kind = written_kind(shape);
    return kind ? kind->ucd_code : 0;
}

KTucd_status KTucd_encode(FILE* fp, KTucd_source& src, const KTucd_encode_options& opt) {
    // The staging buffer is large; keep it off the caller's stack.
    auto encoder = std::unique_ptr<Encoder>(new (std::nothrow) Encoder(fp, src, opt));
    if (!encoder) return opt.binary ? KTucd_status::topology_alloc : KTucd_status::write_failed;
    return encoder->run();
}
