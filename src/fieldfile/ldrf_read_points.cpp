// Coordinates of one step: the extents of a uniform grid, the axis lists of a rectilinear grid
// or the node coordinates of an irregular grid, from the data section or coordinate sources.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/fld/fld.h"
#include "src/fieldfile/ldrf_read_internal.h"

namespace ldrf {
namespace {

// The return value is a constant 0, the failure result of this file's readers, so a caller can
// report and leave in one return statement. An empty file name leaves any name recorded earlier in
// file_error untouched.
int points_error(Ctx& c, int code, const char* detail, const std::string& file) {
    if (!file.empty()) c.hdr->errors.file_error = file;
    KTLDRFfail(c.hdr->errors, c.path, code, detail);
    return 0;
}

// Float values of a binary run into out, the kept ones per the keeper's mode.
bool read_floats(Ctx& c, const BinRun& run, Keeper::Mode mode, int axis, int64_t count,
                 float* out) {
    // Only the All case uses count; the other two take their extent from c.sel. No case checks the
    // size of out, so the caller sizes it with kept_count for the same mode and axis.
    switch (mode) {
        case Keeper::All:
            return read_run(run, 0, count, out);
        case Keeper::Axis:
            for (int64_t k = 0; k < c.sel.count[axis]; ++k)
                if (!read_run(run, kept_at(c.sel, axis, k), 1, out + k)) return false;
            return true;
        case Keeper::Grid:
        default:
            return read_run_selected(run, c.sel, 1, out, 4);
    }
}

// Has to agree case by case with read_floats: the result is the length given to the output vector,
// and a smaller number here would let read_floats write past its end.
int64_t kept_count(const Ctx& c, Keeper::Mode mode, int axis, int64_t count) {
    switch (mode) {
        case Keeper::All:
            return count;
        case Keeper::Axis:
            return c.sel.count[axis];
        case Keeper::Grid:
        default:
            return c.sel.kept_nodes();
    }
}

// One coordinate component from its source: `count` values in the file, the kept ones into
// out (resized). 1, 0 failed (reported), -1 stopped.
int read_coord_desc(Ctx& c, int s, int v, int64_t count, Keeper::Mode mode, int axis,
                    std::vector<float>& out, int pct_base) {
    KTLDRFheader& h = *c.hdr;
    KTLDRFdesc& d = h.steps[static_cast<size_t>(s)].coord[v];
    const KTLDRFdesc* prev = s > 0 ? &h.steps[static_cast<size_t>(s - 1)].coord[v] : nullptr;
    // A step whose predecessor left its source open (close == 0) goes on where that read ended.
    // The place is passed on in the predecessor's file_pos, so the steps have to be read in order.
    const bool chained = prev && prev->close == 0;
    const int64_t stride = header_count(d.stride, 1);
    Source src;
    if (!open_source(src, d.has_file, d.file, c.path))
        return points_error(c, 100018, cannot_open("cannot open file %s", src).c_str(), src.name);
    const int64_t keep_n = kept_count(c, mode, axis, count);
    if (d.filetype == KTLDRF_ASCII) {
        // Without a file of its own the source is the input opened a second time. It starts on the
        // line after the current place of c.fp, and c.fp itself does not move.
        if (!d.has_file) {
            off_t at = ftello(c.fp);
            fseeko(src.f, at < 0 ? 0 : at, SEEK_SET);
            skip_rest_of_line(src.f);
        }
        // A chained step overrides the starting place chosen above; skip and offset are then
        // counted from where the previous step stopped.
        if (chained) fseeko(src.f, prev->file_pos, SEEK_SET);
        skip_lines(src.f, std::max<int64_t>(0, d.skip));
        skip_values(src.f, std::max<int64_t>(0, d.offset));
        // Cheap lower bound taken before anything is allocated: each value before the last wanted
        // one needs at least one character and a separator. With 10 bytes left the limit is 10 / 2
        // + 1 = 6, so 6 or more preceding values are refused. A source of unknown size (left is
        // -1) skips the test and fails later, at the value that is missing.
        int64_t tokens = 0, left = bytes_left(src.f);
        if (__builtin_mul_overflow(count - 1, stride, &tokens) ||
            (left >= 0 && tokens >= left / 2 + 1))
            return points_error(c, 100032, "read points error", src.name);
        out.assign(static_cast<size_t>(keep_n), 0.0f);
        Keeper keeper(mode, &c.sel, axis);
        int64_t kept = 0;
        for (int64_t i = 0; i < count; ++i) {
            // Asked once for every value in the file, dropped ones included, so that the keeper's
            // decisions stay in step with the position in the list.
            bool keep = keeper.take();
            float val = 0;
            if (!read_ascii_float(src.f, &val))
                return points_error(c, 100032, "read points error", src.name);
            // The test against keep_n holds the writes inside out even if the keeper accepts more
            // values than kept_count announced.
            if (keep && kept < keep_n) out[static_cast<size_t>(kept++)] = val;
            // Also runs after the last value, where the file may already be at its end; the result
            // is ignored for that reason.
            if (stride > 1) skip_values(src.f, stride - 1);
            // The user's stop is polled every 32 values. The share added to pct_base stays below
            // 50: with count 100 the first poll, at i = 31, adds 31 * 50 / 100 = 15.
            if ((i & 31) == 31 &&
                stopped(pct_base + static_cast<int>(i * 50 / std::max<int64_t>(1, count))))
                return -1;
        }
        // The rest of the last line is consumed first, so that a chained step begins at the start
        // of a line.
        if (d.close == 0) {
            skip_rest_of_line(src.f);
            off_t at = ftello(src.f);
            d.file_pos = at < 0 ? 0 : at;
        }
        return 1;
    }
    if (d.filetype != KTLDRF_UNFORMATTED && d.filetype != KTLDRF_BINARY)
        return points_error(c, 100032, "read points error", src.name);
    if (fseeko(src.f, chained ? prev->file_pos : 0, SEEK_SET) != 0)
        return points_error(c, 100032, "read points error", src.name);
    off_t at = ftello(src.f);
    // In binary sources skip counts bytes, not lines. The unformatted type has 4 more bytes in
    // front of its values, which are stepped over here.
    int64_t base =
        (at < 0 ? 0 : at) + header_count(d.skip, 0) + (d.filetype == KTLDRF_UNFORMATTED ? 4 : 0);
    // The stride becomes the distance between values in bytes: a stride of 3 puts them at base,
    // base + 12 and base + 24.
    BinRun run{src.f, base, stride * 4, 4, reverse_for(c, 4)};
    int64_t need = 0, have = 0;
    // Tested before out is sized, so a count the file cannot hold is refused without allocating
    // for it.
    if (!run_fits(run, count - 1, &need, &have)) {
        KTLDRFerrors& re = c.hdr->errors;
        re.requested = need;
        re.obtained = std::max<int64_t>(0, have);
        return points_error(c, c.portable ? 100032 : 100019, "read points error", src.name);
    }
    out.assign(static_cast<size_t>(keep_n), 0.0f);
    if (!read_floats(c, run, mode, axis, count, out.data()))
        return points_error(c, 100032, "read points error", src.name);
    // The unformatted type also has 4 bytes behind its values. With base 4 and 10 values at stride
    // 1 the next step starts at 4 + 40 + 4 = 48, and its own base calculation then steps over the
    // 4 leading bytes there.
    if (d.close == 0)
        d.file_pos = base + count * run.pitch + (d.filetype == KTLDRF_UNFORMATTED ? 4 : 0);
    return 1;
}

// `count` floats of the data section at the input's position; false when the file is short
// (the byte counts recorded).
bool section_floats(Ctx& c, int64_t count, Keeper::Mode mode, int axis, std::vector<float>& out,
                    bool record) {
    // The list starts wherever the stream stands, so successive calls read successive lists. The
    // record flag decides whether a shortfall overwrites the requested and obtained counts in the
    // header's errors.
    off_t pos = ftello(c.fp);
    if (pos < 0) return false;
    BinRun run{c.fp, static_cast<int64_t>(pos), 4, 4, reverse_for(c, 4)};
    int64_t need = 0, have = 0;
    if (!run_fits(run, count - 1, &need, &have)) {
        if (record) {
            KTLDRFerrors& re = c.hdr->errors;
            re.requested = need;
            re.obtained = std::max<int64_t>(0, have);
        }
        return false;
    }
    out.assign(static_cast<size_t>(kept_count(c, mode, axis, count)), 0.0f);
    if (!read_floats(c, run, mode, axis, count, out.data())) return false;
    // A selective read stops after the last kept value. The stream is moved behind the whole list,
    // for 10 floats 40 bytes past the base, because the next call starts from that position.
    return fseeko(c.fp, run.base + count * 4, SEEK_SET) == 0;
}

// Fixed matrices that carry the packed coordinates of a uniform grid back to their axes, the
// flat axis taking its value from the translation.
void flat_xform(int axis, float value, float m[16]) {
    static const float kFlatX[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    static const float kFlatY[16] = {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1};
    static const float kFlatZ[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The translation sits in elements 12 to 14. With the Y axis flat at 5, the packed point (2,
    // 3) holds x and z and comes out as (2, 5, 3).
    const float* src = axis == 0 ? kFlatX : axis == 1 ? kFlatY : kFlatZ;
    std::copy(src, src + 16, m);
    m[12 + axis] = value;
}

// The extents are kept as a minimum and maximum pair per axis. They come from the file or the
// sources, are overridden by the header, narrowed to the kept nodes, and finally stripped of a
// flat axis. The order matters: cropping has to work on the overridden extents of the full grid.
int uniform_points(Ctx& c, int s, OMobj_id target) {
    const KTLDRFheader& h = *c.hdr;
    const KTLDRFstep& st = h.steps[static_cast<size_t>(s)];
    const int ndim = h.ndim, nspace = h.nspace;
    // The larger of the two counts, because some loops below index ext by grid dimension and
    // others by space dimension.
    const int naxes = std::max(ndim, nspace);
    std::vector<float> ext(static_cast<size_t>(2 * naxes), 0.0f);
    if (st.no_coord) {
        // A file may end right after its node data: its extents are then the nodes' own
        // indices. Any other shortfall is a file cut short. The steps of a multi-step file are
        // found by their extents, so a step that lacks them is cut short too, unless the file
        // has no data section at all (every step's data come from sources of their own).
        const bool ends_here = bytes_left(c.fp) == 0;
        if (ends_here && (c.nsteps == 1 || c.section_empty)) {
            for (int a = 0; a < std::min(ndim, 3); ++a) {
                ext[static_cast<size_t>(2 * a)] = 0;
                // Node indices run from 0, so an axis of 5 nodes spans 0 to 4.
                ext[static_cast<size_t>(2 * a + 1)] = static_cast<float>(h.given_dims[a] - 1);
            }
        } else {
            std::vector<float> got;
            if (!section_floats(c, 2 * naxes, Keeper::All, 0, got, !c.portable))
                return points_error(c, c.portable ? 100032 : 100019, "couldn't read points data",
                                    c.path);
            ext = got;
        }
    } else {
        // An extent source holds just two values per component, minimum then maximum, and is read
        // whole: the selection applies to nodes, not to extents.
        for (int v = 0; v < std::min(nspace, KTLDRF_MAX_COORDS); ++v) {
            std::vector<float> two;
            int r = read_coord_desc(c, s, v, 2, Keeper::All, 0, two, 0);
            if (r != 1) return 0;
            if (v < naxes) {
                ext[static_cast<size_t>(2 * v)] = two[0];
                ext[static_cast<size_t>(2 * v + 1)] = two[1];
            }
        }
    }
    const int given = std::min({ndim, nspace, 3});
    for (int a = 0; a < given; ++a) {
        if (st.flags & KTLDRF_MIN_EXT) ext[static_cast<size_t>(2 * a)] = st.min_ext[a];
        if (st.flags & KTLDRF_MAX_EXT) ext[static_cast<size_t>(2 * a + 1)] = st.max_ext[a];
    }
    // A cropped or downsized grid spans the nodes it keeps.
    if (c.cropped) {
        for (int a = 0; a < std::min(ndim, 3); ++a) {
            int64_t d = c.sel.dims[a];
            // An axis of one node has no spacing, and d - 1 would divide by zero below.
            if (d < 2) continue;
            float lo = ext[static_cast<size_t>(2 * a)], hi = ext[static_cast<size_t>(2 * a + 1)];
            double span = static_cast<double>(hi) - lo;
            double first = static_cast<double>(kept_at(c.sel, a, 0));
            double last = static_cast<double>(kept_at(c.sel, a, c.sel.count[a] - 1));
            // Linear between the full extents: 11 nodes over 0 to 100 with nodes 2 to 8 kept give
            // 100 * 2 / 10 = 20 and 100 * 8 / 10 = 80. Both lines use the saved lo and span, since
            // this one overwrites the minimum.
            ext[static_cast<size_t>(2 * a)] = static_cast<float>(lo + span * first / (d - 1));
            ext[static_cast<size_t>(2 * a + 1)] = static_cast<float>(lo + span * last / (d - 1));
        }
    }
    const int nsp = std::min(nspace, ndim);
    if (FLDset_nspace(target, nsp) != 1) {
        KTLDRFfail(c.hdr->errors, c.path, 0, "Error setting nspace");
        return 0;
    }
    std::vector<float> lo, hi;
    int flat = -1;
    // Axes with equal extents are left out and the others packed together. In a 2-D grid in
    // 3-space with x 0 to 4, y 7 to 7 and z 1 to 3, lo becomes {0, 1}, hi {4, 3} and flat 1; the
    // transform then restores y = 7.
    for (int a = 0; a < nspace; ++a) {
        float mn = ext[static_cast<size_t>(2 * a)], mx = ext[static_cast<size_t>(2 * a + 1)];
        if (mn == mx) {
            flat = a;
        } else {
            lo.push_back(mn);
            hi.push_back(mx);
        }
    }
    // Exactly nsp values per corner are handed on: missing ones are filled with 0, surplus ones
    // dropped.
    lo.resize(static_cast<size_t>(nsp), 0.0f);
    hi.resize(static_cast<size_t>(nsp), 0.0f);
    std::vector<float> pts(lo);
    pts.insert(pts.end(), hi.begin(), hi.end());
    if (FLDset_points(target, pts.data(), static_cast<int64_t>(pts.size()), OM_SET_ARRAY_COPY) !=
        1) {
        KTLDRFfail(c.hdr->errors, c.path, 0, "cannot get points data");
        return 0;
    }
    if (flat >= 0 && flat < 3) {
        float m[16];
        flat_xform(flat, ext[static_cast<size_t>(2 * flat)], m);
        if (FLDset_xform(target, m) != 1) {
            KTLDRFfail(c.hdr->errors, c.path, 0, "Error setting xform");
            return 0;
        }
    }
    return 1;
}

// Coordinates of a multi-step rectilinear or irregular file kept for the steps without sources.
int from_cache(Ctx& c, std::vector<float>& vals, size_t expect) {
    // The size is compared as well, so a cached list of another length is never indexed with this
    // step's dimensions.
    if (!c.st->has_coords || c.st->coords.size() != expect) {
        // No step read so far had coordinates: the grid has none to show.
        KTLDRFfail(c.hdr->errors, c.path, 100032, "couldn't read points data");
        return 0;
    }
    vals = c.st->coords;
    return 1;
}

// Single-step files have no later step to serve, so nothing is kept for them.
void to_cache(Ctx& c, const std::vector<float>& vals) {
    if (c.nsteps <= 1) return;
    c.st->coords = vals;
    c.st->has_coords = true;
}

int rect_points(Ctx& c, int s, OMobj_id target) {
    const KTLDRFheader& h = *c.hdr;
    const KTLDRFstep& st = h.steps[static_cast<size_t>(s)];
    const int ndim = std::min(h.ndim, 3), nspace = h.nspace;
    // Axis lists one after the other, as many values each as the axis keeps.
    int64_t total = 0;
    // A sum, not a product: axes of 3, 4 and 5 nodes need 12 values.
    for (int a = 0; a < ndim; ++a) total += c.cropped ? c.sel.count[a] : h.given_dims[a];
    std::vector<float> vals;
    if (st.no_coord) {
        // In a multi-step file a step without coordinates takes those of an earlier one and reads
        // nothing from the data section.
        if (c.nsteps > 1) {
            if (!from_cache(c, vals, static_cast<size_t>(total))) return 0;
        } else {
            for (int a = 0; a < ndim; ++a) {
                std::vector<float> one;
                if (!section_floats(c, h.given_dims[a], c.cropped ? Keeper::Axis : Keeper::All, a,
                                    one, !c.portable)) {
                    return points_error(c, c.portable ? 100032 : 100019,
                                        "couldn't read points data", c.path);
                }
                vals.insert(vals.end(), one.begin(), one.end());
            }
        }
    } else {
        for (int a = 0; a < ndim; ++a) {
            std::vector<float> one;
            if (a < nspace) {
                int r = read_coord_desc(c, s, a, h.given_dims[a],
                                        c.cropped ? Keeper::Axis : Keeper::All, a, one, 0);
                // A stop (-1) and a failure (0) both end as 0 for the caller.
                if (r != 1) return 0;
            } else {
                // Axes beyond the space dimensions get zeros, which keeps vals at its full length
                // and the offsets in first[] valid.
                one.assign(static_cast<size_t>(c.cropped ? c.sel.count[a] : h.given_dims[a]), 0.0f);
            }
            vals.insert(vals.end(), one.begin(), one.end());
        }
    }
    to_cache(c, vals);
    const int nsp = std::min(nspace, ndim);
    if (FLDset_nspace(target, nsp) != 1) {
        KTLDRFfail(c.hdr->errors, c.path, 0, "Error setting nspace");
        return 0;
    }
    int64_t first[3] = {0, 0, 0}, len[3] = {0, 0, 0};
    for (int a = 0, off = 0; a < ndim; ++a) {
        first[a] = off;
        len[a] = c.cropped ? c.sel.count[a] : h.given_dims[a];
        off += static_cast<int>(len[a]);
    }
    std::vector<float> pts(static_cast<size_t>(total * nsp), 0.0f);
    size_t p = 0;
    // Each list entry becomes a full point: its own axis runs while the other components stay at
    // their first value. The lists x {0, 1} and y {5, 6, 7} give (0,5), (1,5), (0,5), (0,6),
    // (0,7).
    for (int a = 0; a < ndim; ++a)
        for (int64_t j = 0; j < len[a]; ++j, ++p)
            for (int k = 0; k < nsp; ++k)
                pts[p * static_cast<size_t>(nsp) + static_cast<size_t>(k)] =
                    vals[static_cast<size_t>(first[k] + (k == a ? j : 0))];
    if (FLDset_points(target, pts.data(), static_cast<int64_t>(pts.size()), OM_SET_ARRAY_COPY) !=
        1) {
        KTLDRFfail(c.hdr->errors, c.path, 0, "cannot get points data");
        return 0;
    }
    return 1;
}

int irregular_points(Ctx& c, int s, OMobj_id target, OMobj_id all_field) {
    const KTLDRFheader& h = *c.hdr;
    const KTLDRFstep& st = h.steps[static_cast<size_t>(s)];
    const int nspace = h.nspace;
    OMobj_id coords = target;
    // When all steps are stored, each has its own coordinate object under all_field; otherwise the
    // target takes them directly.
    if (c.store_all && FLDget_time_coordinates(all_field, s, &coords) != 1) {
        KTLDRFfail(c.hdr->errors, c.path, 100040, "Error getting time coord id");
        return 0;
    }
    const size_t total = static_cast<size_t>(c.nnodes) * static_cast<size_t>(nspace);
    const Keeper::Mode mode = c.cropped ? Keeper::Grid : Keeper::All;
    ArrBlock<void> block;
    float* arr = nullptr;
    // Allocates on the first call and returns the same array afterwards, so the component loop can
    // call it on every pass.
    auto make = [&]() -> bool {
        if (!arr && alloc_values(block, DTYPE_FLOAT, static_cast<int64_t>(total),
                                 "RFread_field: Failure allocating coords array"))
            arr = static_cast<float*>(block.get());
        if (!arr) KTLDRFfail(c.hdr->errors, c.path, 100040, "Error getting coordinate array");
        return arr != nullptr;
    };
    if (st.no_coord && c.nsteps > 1) {
        std::vector<float> vals;
        if (!from_cache(c, vals, total) || !make()) return 0;
        std::copy(vals.begin(), vals.end(), arr);
    } else {
        // One component at a time (its source proves the file holds it before the coordinate
        // array is made), laid out node by node.
        std::vector<float> comp;
        // The file holds all values of one component before the next, while the array is
        // interleaved: with nspace 3, component 1 of node 2 goes to arr[7].
        for (int v = 0; v < nspace; ++v) {
            if (st.no_coord) {
                if (!section_floats(c, c.file_nodes, mode, 0, comp, !c.portable))
                    return points_error(c, c.portable ? 100032 : 100019,
                                        "couldn't read points data", c.path);
            } else if (read_coord_desc(c, s, v, c.file_nodes, mode, 0, comp, 50) != 1) {
                return 0;
            }
            if (!make()) return 0;
            for (int64_t i = 0; i < c.nnodes; ++i)
                arr[i * nspace + v] = comp[static_cast<size_t>(i)];
        }
        // Copied before the array is handed over below, after which it no longer belongs to this
        // function.
        if (c.nsteps > 1) {
            c.st->coords.assign(arr, arr + total);
            c.st->has_coords = true;
        }
    }
    // release() gives up the block's ownership, so its destructor does not free the array that is
    // passed on with OM_SET_ARRAY_FREE.
    if (FLDset_coord(coords, static_cast<float*>(block.release()), static_cast<int64_t>(total),
                     OM_SET_ARRAY_FREE) != 1) {
        KTLDRFfail(c.hdr->errors, c.path, 100040, "Error getting coordinate array");
        return 0;
    }
    return 1;
}

}  // namespace

}  // namespace ldrf

using namespace ldrf;

// Returns 1 when the coordinates are set and 0 when the read failed or was stopped. Any value of
// uniform other than 0 and 1 is read as irregular, the only kind that uses all_field.
int KTLDRFread_points(Ctx& c, int s, OMobj_id target, OMobj_id all_field) {
    switch (c.hdr->uniform) {
        case 0:
            return uniform_points(c, s, target);
        case 1:
            return rect_points(c, s, target);
        default:
            return irregular_points(c, s, target, all_field);
    }
}
