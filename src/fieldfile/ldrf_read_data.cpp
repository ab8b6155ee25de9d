// Node data of one step: components with labels and units, value ranges and null values from
// the header, and the values from the data section or from variable sources.
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/util_type.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/fieldfile/ldrf_read_internal.h"

namespace ldrf {
namespace {

OMobj_id each_value(OMobj_id each_values, int comp) {
    OMobj_id e = OMnull_obj;
    if (OMget_array_val(each_values, comp, &e, 0) != 1) return OMnull_obj;
    return e;
}

void set_typed(const kt::om::Params& parent, const char* name, double value, int type) {
    OMobj_id v = parent.find(name);
    if (OMis_null_obj(v)) return;
    OMset_data_type(v, type);
    OMset_real_val(v, value);
}

// What the header gives about value ranges and null values, published for the definitions
// when the object asks for it ("set_field_params"); the array of per-component values is
// sized to the components either way in the cropped read.
struct Params {
    bool publish = false;
    OMobj_id each_values = OMnull_obj;
};

Params value_params(Ctx& c, int s) {
    const KTLDRFheader& h = *c.hdr;
    const KTLDRFstep& st = h.steps[static_cast<size_t>(s)];
    Params p;
    const kt::om::Params reader(c.reader);
    p.publish = reader.get("set_field_params", 0) == 1;
    if (!p.publish && !c.cropped) return p;
    const kt::om::Params fp(reader.find("field_params"));
    p.each_values = fp.find("each_values");
    if (!OMis_null_obj(p.each_values)) OMset_array_size(p.each_values, h.veclen);
    if (!p.publish || OMis_null_obj(fp.id())) return p;
    const uint32_t all = KTLDRF_ALL_MIN_VAL | KTLDRF_ALL_MAX_VAL | KTLDRF_ALL_NULL_VAL;
    if (st.flags & all) {
        fp.set("each", 0);
        if (st.flags & KTLDRF_ALL_MIN_VAL) {
            fp.set("all_min_flag", 1);
            set_typed(fp, "all_min_value", st.all_min_val, h.type);
        }
        if (st.flags & KTLDRF_ALL_MAX_VAL) {
            fp.set("all_max_flag", 1);
            set_typed(fp, "all_max_value", st.all_max_val, h.type);
        }
        if (st.flags & KTLDRF_ALL_NULL_VAL) {
            fp.set("all_null_flag", 1);
            set_typed(fp, "all_null_value", st.all_null_val, h.type);
        }
    } else if (st.flags & (KTLDRF_MIN_VAL | KTLDRF_MAX_VAL | KTLDRF_NULL_VAL)) {
        fp.set("each", 1);
    }
    return p;
}

// Ranges and null values go on after the values are in: a range given for one end only keeps
// the other end the data have.
int apply_ranges(Ctx& c, int s, OMobj_id nd, const Params& p) {
    const KTLDRFheader& h = *c.hdr;
    const KTLDRFstep& st = h.steps[static_cast<size_t>(s)];
    const int veclen = static_cast<int>(h.veclen);
    const bool all = st.flags & (KTLDRF_ALL_MIN_VAL | KTLDRF_ALL_MAX_VAL | KTLDRF_ALL_NULL_VAL);
    for (int comp = 0; comp < veclen; ++comp) {
        bool has_min, has_max, has_null;
        float vmin, vmax, vnull;
        if (all) {
            has_min = st.flags & KTLDRF_ALL_MIN_VAL;
            has_max = st.flags & KTLDRF_ALL_MAX_VAL;
            has_null = st.flags & KTLDRF_ALL_NULL_VAL;
            vmin = st.all_min_val;
            vmax = st.all_max_val;
            vnull = st.all_null_val;
        } else {
            has_min = st.flags & KTLDRF_MIN_VAL;
            has_max = st.flags & KTLDRF_MAX_VAL;
            has_null = st.flags & KTLDRF_NULL_VAL;
            vmin = st.min_val[comp];
            vmax = st.max_val[comp];
            vnull = st.null_val[comp];
            if (p.publish) {
                // The definitions apply the component values; the data keep their own range.
                const kt::om::Params e(each_value(p.each_values, comp));
                if (OMis_null_obj(e.id())) continue;
                if (has_min) {
                    e.set("min_flag", 1);
                    set_typed(e, "min_value", vmin, h.type);
                }
                if (has_max) {
                    e.set("max_flag", 1);
                    set_typed(e, "max_value", vmax, h.type);
                }
                if (has_null) {
                    e.set("null_flag", 1);
                    set_typed(e, "null_value", vnull, h.type);
                }
                continue;
            }
        }
        if (has_min || has_max) {
            char mn[8] = {}, mx[8] = {};
            FLDget_node_data_minmax(nd, comp, mn, mx);
            if (has_min) UTILfloat_to_type(vmin, h.type, mn);
            if (has_max) UTILfloat_to_type(vmax, h.type, mx);
            if (FLDset_node_data_minmax(nd, comp, mn, mx, h.type) != 1) {
                KTLDRFfail(c.hdr->errors, c.path, 0, "Error setting node data minmax");
                return 0;
            }
        }
        if (has_null) {
            char nv[8] = {};
            UTILfloat_to_type(vnull, h.type, nv);
            if (FLDset_node_null_data(nd, comp, nv, h.type) != 1 ||
                FLDset_node_null_flag(nd, comp, 1) != 1) {
                KTLDRFfail(c.hdr->errors, c.path, 0, "Error setting node data null");
                return 0;
            }
        }
    }
    return 1;
}

// The older reader swaps native values of 2 and 4 bytes only: bytes and doubles with swap set
// are refused, not read as they stand.
bool older_refuses_swap(const Ctx& c, int size) {
    return c.hdr->dialect == KTLDRFdialect::Older && !c.portable && c.swap &&
           (size == 1 || size == 8);
}

// Hands a filled array to the component; the array is the field's from here on.
int store(Ctx& c, OMobj_id nd, int comp, ArrBlock<void> values) {
    if (FLDset_node_data(nd, comp, values.release(), c.hdr->type, c.nnodes, OM_SET_ARRAY_FREE) !=
        1) {
        KTLDRFfail(c.hdr->errors, c.path, 100039, "Error getting node data");
        return 0;
    }
    return 1;
}

// Node data of the step from the data section of the header file, at the input's position.
int read_section(Ctx& c, OMobj_id nd) {
    const KTLDRFheader& h = *c.hdr;
    const int type = h.type, size = KTLDRFtype_size(type);
    const int veclen = static_cast<int>(h.veclen);
    KTLDRFerrors& re = c.hdr->errors;
    const char* detail = "couldn't read field data";
    const int code = c.cropped ? 100030 : 0;
    if (veclen < 1) return 1;  // a mesh without node data: its coordinates come first

    off_t pos = ftello(c.fp);
    BinRun run{c.fp, pos < 0 ? 0 : static_cast<int64_t>(pos), size, size, reverse_for(c, size)};
    int64_t need = 0, have = 0;
    if (pos < 0 || !run_fits(run, c.file_nodes * veclen - 1, &need, &have)) {
        // The header asks for more than the file holds: nothing is allocated for it.
        re.requested = need;
        re.obtained = std::max<int64_t>(0, have);
        re.file_error = c.path;
        re.add(100019);
        KTLDRFfail(c.hdr->errors, c.path, code, detail);
        return 0;
    }
    if (older_refuses_swap(c, size)) {
        KTLDRFfail(c.hdr->errors, c.path, code, detail);
        return 0;
    }
    if (!c.portable && c.swap && size == 1)
        ERRerror("rf_read_field", 0, ERR_WARNING, "can't swap bytes");

    std::vector<ArrBlock<void>> comps(static_cast<size_t>(veclen));
    for (ArrBlock<void>& comp : comps) {
        if (!alloc_values(comp, type, c.nnodes, "RFread_field: Failure allocating nnodes array")) {
            KTLDRFfail(c.hdr->errors, c.path, 0, "RFread_field: Failure allocating nnodes array");
            return 0;
        }
    }
    bool ok = true;
    if (veclen == 1) {
        ok = c.cropped ? read_run_selected(run, c.sel, 1, comps[0].get(), size)
                       : read_run(run, 0, c.nnodes, comps[0].get());
    } else {
        if (c.cropped) {
            // The kept nodes of the full grid, then distributed.
            std::vector<char> block(static_cast<size_t>(c.nnodes * veclen * size));
            ok = read_run_selected(run, c.sel, veclen, block.data(), size);
            for (int64_t i = 0; ok && i < c.nnodes; ++i)
                for (int k = 0; k < veclen; ++k)
                    std::memcpy(
                        static_cast<char*>(comps[static_cast<size_t>(k)].get()) + i * size,
                        block.data() + (i * veclen + k) * size, static_cast<size_t>(size));
        } else {
            // Interleaved components straight from the file into their arrays.
            std::vector<void*> dsts;
            for (ArrBlock<void>& comp : comps) dsts.push_back(comp.get());
            ok = read_nodes_split(run, 0, c.nnodes, veclen, dsts.data());
        }
    }
    // The input continues after the full grid of this step.
    if (ok && fseeko(c.fp, run.base + c.file_nodes * veclen * size, SEEK_SET) != 0) ok = false;
    if (!ok) {
        re.file_error = c.path;
        KTLDRFfail(c.hdr->errors, c.path, code, detail);
        return 0;
    }
    for (int k = 0; k < veclen; ++k)
        if (!store(c, nd, k, std::move(comps[static_cast<size_t>(k)]))) return 0;
    return 1;
}

const char* invalid_text(int type, bool cropped, bool kept, bool older) {
    if (older) return "Invalid number: component %d, item %d";
    if (cropped)
        return kept ? "--- 1Invalid number: component %d, item %d"
                    : " --- 2Invalid number: component %d, item %d";
    switch (type) {
        case DTYPE_FLOAT:
            return "Invalid float number: component %d, item %d";
        case DTYPE_DOUBLE:
            return "Invalid number: component %d, item %d";
        default:
            return "Invalid integer number: component %d, item %d";
    }
}

// ASCII values of one component; dest may be null (the file cannot hold them: the values are
// scanned only to say where they end). 1 read, 0 failed (reported), -1 stopped, 2 all values
// there without a destination.
int read_ascii_comp(Ctx& c, FILE* f, int comp, const KTLDRFdesc& d, char* dest, int pct_max) {
    const int type = c.hdr->type, size = KTLDRFtype_size(type);
    const int64_t count = c.cropped ? c.file_nodes : c.nnodes;
    const int64_t stride = std::max<int64_t>(1, d.stride);
    Keeper keeper(c.cropped ? Keeper::Grid : Keeper::All, &c.sel);
    int64_t kept = 0;
    for (int64_t i = 0; i < count; ++i) {
        bool keep = keeper.take();
        char* slot = keep && dest ? dest + kept * size : nullptr;
        if (!read_ascii(f, type, slot)) {
            KTLDRFerrors& re = c.hdr->errors;
            re.comp = comp;
            re.item = i;
            KTLDRFfail(c.hdr->errors, c.path, 100029,
                       fmt(invalid_text(type, c.cropped, keep, c.hdr->dialect == KTLDRFdialect::Older),
                           comp, static_cast<int>(i))
                           .c_str());
            return 0;
        }
        if (keep) ++kept;
        if (stride > 1) skip_values(f, stride - 1);
        if ((i & 31) == 31 && stopped(static_cast<int>(i * pct_max / std::max<int64_t>(1, count))))
            return -1;
    }
    return dest ? 1 : 2;
}

// Components of a step that reads its node data from sources, but that no VARIABLE statement
// gives one: they are left without values while the others load, and the user learns which,
// once per read.
void tell_sourceless(Ctx& c, int s) {
    if (c.told_sourceless) return;
    const KTLDRFheader& h = *c.hdr;
    const KTLDRFstep& st = h.steps[static_cast<size_t>(s)];
    std::vector<int> missing;
    for (int comp = 0; comp < static_cast<int>(h.veclen); ++comp) {
        const KTLDRFdesc& d = st.var[comp];
        if (d.filetype < KTLDRF_ASCII || d.filetype > KTLDRF_BINARY) missing.push_back(comp);
    }
    if (missing.empty()) return;
    c.told_sourceless = true;
    KTLDRFerrors& re = c.hdr->errors;
    if (!re.has(100042)) {
        re.add(100042);
        re.comp = missing[0];
    }
    std::string list;
    for (size_t i = 0; i < missing.size(); ++i) {
        if (i > 0) list += i + 1 == missing.size() ? " and " : ", ";
        list += std::to_string(missing[i] + 1);
    }
    const bool one = missing.size() == 1;
    KTLDRFfail(re, c.path, 0,
               fmt("node-data component%s %s %s no VARIABLE statement: %s left without values",
                   one ? "" : "s", list.c_str(), one ? "has" : "have", one ? "it is" : "they are")
                   .c_str());
}

// One component from its variable source.
int read_desc(Ctx& c, int s, int comp, OMobj_id nd, int pct_max) {
    KTLDRFheader& h = *c.hdr;
    KTLDRFdesc& d = h.steps[static_cast<size_t>(s)].var[comp];
    if (d.filetype < KTLDRF_ASCII || d.filetype > KTLDRF_BINARY)
        return 1;  // no source: nothing to read (told by tell_sourceless)
    const int type = h.type, size = KTLDRFtype_size(type);
    KTLDRFerrors& re = c.hdr->errors;
    Source src;
    if (!open_source(src, d.has_file, d.file, c.path)) {
        re.file_error = src.name;
        KTLDRFfail(c.hdr->errors, c.path, 100018, cannot_open("cannot open file %s", src).c_str());
        return 0;
    }
    const KTLDRFdesc* prev = s > 0 ? &h.steps[static_cast<size_t>(s - 1)].var[comp] : nullptr;
    const bool chained = prev && prev->close == 0;
    const int64_t count = c.cropped ? c.file_nodes : c.nnodes;
    const int64_t stride = header_count(d.stride, 1);

    if (d.filetype == KTLDRF_ASCII) {
        if (!d.has_file) {
            off_t at = ftello(c.fp);
            fseeko(src.f, at < 0 ? 0 : at, SEEK_SET);
            skip_rest_of_line(src.f);
        }
        if (chained) fseeko(src.f, prev->file_pos, SEEK_SET);
        skip_lines(src.f, std::max<int64_t>(0, d.skip));
        skip_values(src.f, std::max<int64_t>(0, d.offset));
        // Every value takes a character and a blank: a file too short for the count is only
        // scanned for where it ends, never given an array of that size.
        int64_t tokens = 0, left = bytes_left(src.f);
        bool fits = !__builtin_mul_overflow(count - 1, stride, &tokens) &&
                    (left < 0 || tokens < left / 2 + 1);
        ArrBlock<void> arr;
        if (fits &&
            !alloc_values(arr, type, c.nnodes, "RFread_field: Failure allocating nnodes array")) {
            KTLDRFfail(c.hdr->errors, c.path, 0, "RFread_field: Failure allocating nnodes array");
            return 0;
        }
        int r = read_ascii_comp(c, src.f, comp, d, static_cast<char*>(arr.get()), pct_max);
        if (r != 1) {
            if (r == 2) KTLDRFfail(c.hdr->errors, c.path, 100029, "couldn't read field data");
            return 0;
        }
        if (d.close == 0) {
            skip_rest_of_line(src.f);
            off_t at = ftello(src.f);
            d.file_pos = at < 0 ? 0 : at;
        }
        return store(c, nd, comp, std::move(arr));
    }

    // Binary or unformatted: the run of values after the skip (and the record marker).
    if (fseeko(src.f, chained ? prev->file_pos : 0, SEEK_SET) != 0) {
        re.file_error = src.name;
        KTLDRFfail(c.hdr->errors, c.path, 100030, "read node data error");
        return 0;
    }
    off_t at = ftello(src.f);
    int64_t base =
        (at < 0 ? 0 : at) + header_count(d.skip, 0) + (d.filetype == KTLDRF_UNFORMATTED ? 4 : 0);
    BinRun run{src.f, base, stride * size, size, reverse_for(c, size)};
    int64_t need = 0, have = 0;
    if (!run_fits(run, count - 1, &need, &have)) {
        re.requested = need;
        re.obtained = std::max<int64_t>(0, have);
        re.file_error = src.name;
        if (!c.portable) re.add(100019);
        KTLDRFfail(c.hdr->errors, c.path, 100030, "read node data error");
        return 0;
    }
    if (older_refuses_swap(c, size)) {
        re.file_error = src.name;
        KTLDRFfail(c.hdr->errors, c.path, 100030, "read node data error");
        return 0;
    }
    if (!c.portable && c.swap && size == 1)
        ERRerror("rf_read_field", 0, ERR_WARNING, "can't swap bytes");
    ArrBlock<void> arr;
    if (!alloc_values(arr, type, c.nnodes, "RFread_field: Failure allocating nnodes array")) {
        KTLDRFfail(c.hdr->errors, c.path, 0, "RFread_field: Failure allocating nnodes array");
        return 0;
    }
    bool ok = c.cropped ? read_run_selected(run, c.sel, 1, arr.get(), size)
                        : read_run(run, 0, count, arr.get());
    if (!ok) {
        re.file_error = src.name;
        KTLDRFfail(c.hdr->errors, c.path, 100030, "read node data error");
        return 0;
    }
    if (stopped(pct_max)) return -1;
    if (d.close == 0)
        d.file_pos = base + count * run.pitch + (d.filetype == KTLDRF_UNFORMATTED ? 4 : 0);
    return store(c, nd, comp, std::move(arr));
}

}  // namespace

}  // namespace ldrf

using namespace ldrf;

int KTLDRFread_node_data(Ctx& c, int s, OMobj_id nd, double pct_scale) {
    KTLDRFheader& h = *c.hdr;
    const KTLDRFstep& st = h.steps[static_cast<size_t>(s)];
    const int veclen = static_cast<int>(h.veclen);
    Params params = value_params(c, s);
    for (int comp = 0; comp < veclen; ++comp) {
        const std::string label = KTLDRFlabel(h, s, comp, true);
        const std::string units = KTLDRFlabel(h, s, comp, false);
        if (FLDset_node_data_comp(nd, comp, 1, label.c_str(), units.c_str()) != 1) {
            KTLDRFfail(c.hdr->errors, c.path, 0, "Error setting node data component");
            return 0;
        }
    }
    if (st.no_variable) {
        if (!read_section(c, nd)) return 0;
    } else {
        const int pct_max = static_cast<int>(pct_scale);
        tell_sourceless(c, s);
        for (int comp = 0; comp < veclen; ++comp) {
            int r = read_desc(c, s, comp, nd, pct_max);
            if (r != 1) return 0;
        }
    }
    return apply_ranges(c, s, nd, params);
}

std::string KTLDRFlabel(const KTLDRFheader& h, int s, int comp, bool label) {
    const bool older = h.dialect == KTLDRFdialect::Older;
    const size_t step = older ? static_cast<size_t>(s) : 0;
    const uint32_t bit = label ? KTLDRF_LABELS : KTLDRF_UNITS;
    if (step < h.steps.size() && (h.steps[step].flags & bit)) {
        const std::vector<std::string>& names =
            older ? (label ? h.steps[step].labels : h.steps[step].units)
                  : (label ? h.labels : h.units);
        if (comp >= 0 && static_cast<size_t>(comp) < names.size())
            return names[static_cast<size_t>(comp)];
    }
    return label ? fmt("DATA%d", comp) : std::string();
}
