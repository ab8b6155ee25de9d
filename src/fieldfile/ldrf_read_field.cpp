// Reading a field file into platform fields: the header, the step count, the output fields, and
// for one step or all steps the time, the node data and the coordinates.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/fld/fld.h"
#include "platform/om/pending_object.h"
#include "src/fieldfile/ldrf_read_internal.h"

namespace {

using namespace ldrf;

// Uniform is code 0 and rectilinear 1. KTLDRFread_field rejects codes outside 0..2 before it asks
// for a type list, so the default branch stands for code 2, the structured grid.
const char* single_types(int grid) {
    switch (grid) {
        case 0:
            return "Mesh_Unif Node_Data";
        case 1:
            return "Mesh_Rect Node_Data";
        default:
            return "Mesh_Struct Node_Data";
    }
}

// Only the structured grid gets a mesh per time step. The other two keep one mesh for all steps,
// which is why KTLDRFread_field copies their points step by step into step_points.
const char* all_types(int grid) {
    switch (grid) {
        case 0:
            return "Mesh_Unif Time_Node_Data";
        case 1:
            return "Mesh_Rect Time_Node_Data";
        default:
            return "Time_Mesh_Struct Time_Node_Data";
    }
}


// Counts the steps, then parses the header from the top, hence the rewind between the two. On
// success the per-step caches are reset, because they describe the header that was just replaced;
// on failure they keep their old contents.
int read_header(KTLDRFstate& st, FILE*& fp, const char* path, int stepno) {
    KTLDRFheader& h = st.hdr;
    KTLDRFcount_steps(fp, h);
    std::rewind(fp);
    if (KTLDRFread_field_header(h, fp, path, stepno) != 1) {
        h.errors.add(100034);  // the header read has said why
        return 0;
    }
    KTLDRFstep_state& ss = st.steps;
    // The header read leaves the stream where the data section begins, so the position must be
    // taken before anything else moves fp. Step offsets are computed from data_start.
    off_t at = ftello(fp);
    ss.data_start = at < 0 ? 0 : at;
    ss.step_read.assign(h.steps.size(), 0);
    ss.step_points.clear();
    return 1;
}

// Bytes a step takes in the data section; the data section's layout is fixed by the header,
// so any step can be found without reading the ones before it.
int64_t section_bytes(const KTLDRFheader& h, int s, int64_t file_nodes, int nsteps) {
    const KTLDRFstep& st = h.steps[static_cast<size_t>(s)];
    int64_t bytes = 0;
    // Sizes come from the full grid in the file, not the cropped one. A uniform 10 x 20 grid with
    // veclen 3 and a 4-byte type takes 200 * 3 * 4 = 2400 bytes of values, plus 16 bytes of
    // extents when no_coord is set.
    if (st.no_variable) bytes += file_nodes * h.veclen * KTLDRFtype_size(h.type);
    if (st.no_coord) {
        if (h.uniform == 0) {
            // Two 4-byte numbers per axis, counted over the larger of ndim and nspace: a 2-D field
            // in 3-space takes 2 * 3 * 4 = 24 bytes.
            bytes += 2 * std::max(h.ndim, h.nspace) * 4;
        } else if (nsteps == 1) {
            // Rectilinear and structured coordinates count only when the file has a single step. A
            // rectilinear grid stores one list per axis, so dims 10 and 20 give 40 + 80 = 120
            // bytes, while a structured grid stores nspace floats per node.
            if (h.uniform == 1) {
                for (int a = 0; a < h.ndim; ++a) bytes += h.given_dims[a] * 4;
            } else {
                bytes += file_nodes * h.nspace * 4;
            }
        }
    }
    return bytes;
}

// A step some of whose sources continue in the next step where this one stopped.
bool chains(const KTLDRFheader& h, int s) {
    // A close value of 0 marks a source left open for the next step. Variables count only when
    // no_variable is clear, and coordinates only when no_coord is clear; the time counts only when
    // it comes from a file.
    const KTLDRFstep& st = h.steps[static_cast<size_t>(s)];
    if (st.time.from_file == 1 && st.time.close == 0) return true;
    for (int64_t c = 0; c < std::min<int64_t>(h.veclen, KTLDRF_MAX_VARS); ++c)
        if (!st.no_variable && st.var[c].close == 0) return true;
    for (int v = 0; v < std::min(h.nspace, KTLDRF_MAX_COORDS); ++v)
        if (!st.no_coord && st.coord[v].close == 0) return true;
    return false;
}

// Drops the LF but keeps a CR, which KTLDRFset_time_text removes later. An empty line is a valid
// result, and so is a last line without LF; ok turns false only when the file ends before any
// character is read.
std::string read_line(FILE* f, bool* ok) {
    std::string line;
    int ch = 0;
    while ((ch = std::fgetc(f)) != EOF && ch != '\n') line += static_cast<char>(ch);
    *ok = !(ch == EOF && line.empty());
    return line;
}

// Gets the time text of step s from the header (from_file 0) or from a source file (from_file 1);
// other values succeed and leave time_text as it was. The caller must have placed c.fp at the
// step's data, since an ASCII time without a file of its own is located from there.
int read_time(Ctx& c, int s, std::string& time_text) {
    KTLDRFheader& h = *c.hdr;
    KTLDRFtime_desc& t = h.steps[static_cast<size_t>(s)].time;
    if (t.from_file == 0) {
        time_text = t.text;
        return 1;
    }
    if (t.from_file != 1) return 1;
    const KTLDRFtime_desc* prev = s > 0 ? &h.steps[static_cast<size_t>(s - 1)].time : nullptr;
    // When the previous step left its time source open, this step starts at the aux_pos recorded
    // there, so that step must have been read first.
    const bool chained = prev && prev->close == 0;
    KTLDRFerrors& re = h.errors;
    if (t.filetype != KTLDRF_ASCII && t.filetype != KTLDRF_UNFORMATTED &&
        t.filetype != KTLDRF_BINARY) {
        KTLDRFfail(h.errors, c.path, 100028, fmt("wrong file type %d", t.filetype).c_str());
        return 0;
    }
    Source src;
    if (!open_source(src, t.has_file, t.file, c.path)) {
        re.file_error = src.name;
        const char* f =
            t.filetype == KTLDRF_ASCII ? "cannot open file for time %s" : "cannot open file %s";
        KTLDRFfail(h.errors, c.path, 100026, cannot_open(f, src).c_str());
        return 0;
    }
    const char* eof = "Could not read time : end of file";
    if (t.filetype == KTLDRF_ASCII) {
        // Without a file name the source is a separate stream on the header file. It is moved to
        // where c.fp stands and then to the start of the next line, while c.fp itself stays put.
        if (!t.has_file) {
            off_t at = ftello(c.fp);
            fseeko(src.f, at < 0 ? 0 : at, SEEK_SET);
            skip_rest_of_line(src.f);
        }
        // The chained position replaces the one set above, so this seek has to come before the
        // skips.
        if (chained) fseeko(src.f, prev->aux_pos, SEEK_SET);
        // Whole lines are skipped first, then values, and the rest of that line becomes the time.
        // With skip 2 and offset 1, a third line "t= 0.5 s" gives "0.5 s". A source that runs out
        // while values are skipped shows up as a failed read_line.
        bool ok = skip_lines(src.f, std::max<int64_t>(0, t.skip));
        if (ok) skip_values(src.f, std::max<int64_t>(0, t.offset));
        std::string line = ok ? read_line(src.f, &ok) : std::string();
        if (!ok) {
            re.file_error = src.name;
            KTLDRFfail(h.errors, c.path, 100027, eof);
            return 0;
        }
        KTLDRFset_time_text(h, line.c_str(), s);
        time_text = t.text;
        if (t.close == 0) {
            off_t at = ftello(src.f);
            t.aux_pos = at < 0 ? 0 : at;
        }
        if (t.stride > 1) skip_values(src.f, t.stride - 1);
        return 1;
    }
    int64_t start = chained ? prev->aux_pos : 0;
    // An unformatted file has a 4-byte record marker ahead of the value. With skip 100 and no
    // chaining the value is at byte 104; header_count bounds the skip so that the sum cannot
    // overflow.
    int64_t base = start + header_count(t.skip, 0) + (t.filetype == KTLDRF_UNFORMATTED ? 4 : 0);
    float value = 0;
    if (fseeko(src.f, base, SEEK_SET) != 0 ||
        KTLDRFread_stuff_all(src.f, DTYPE_FLOAT, &value, 1, c.portable, c.swap, nullptr) != 1) {
        re.file_error = src.name;
        KTLDRFfail(h.errors, c.path, 100027, eof);
        return 0;
    }
    t.value = value;
    // The number is stored as text with six decimals, so 0.5 becomes "0.500000".
    // KTLDRFset_time_values later parses this text, not t.value.
    KTLDRFset_time_text(h, fmt("%f", static_cast<double>(value)).c_str(), s);
    time_text = t.text;
    // Continues after the 4-byte float and, if unformatted, its closing marker: a value at byte
    // 104 gives 112, and a chained step with skip 0 then reads at 116.
    if (t.close == 0) t.aux_pos = base + 4 + (t.filetype == KTLDRF_UNFORMATTED ? 4 : 0);
    return 1;
}

// Mirrors every component of a 2-D uniform field along its second axis.
int flip_rows(Ctx& c, OMobj_id nd, const int64_t* dims) {
    // The dims must be those of the output field, after any crop, because they set the row length
    // and the row count in the array.
    const int64_t row = dims[0], rows = dims[1];
    for (int comp = 0; comp < static_cast<int>(c.hdr->veclen); ++comp) {
        int type = c.hdr->type;
        ArrBlock<void> values;
        int64_t size = 0;
        if (FLDget_node_data(nd, comp, &type, values.out(), &size, OM_GET_ARRAY_RW) != 1 ||
            !values) {
            KTLDRFfail(c.hdr->errors, c.path, 100039, "Error getting node data for flip");
            return 0;
        }
        const size_t bytes = static_cast<size_t>(row * KTLDRFtype_size(type));
        std::vector<char> tmp(bytes);
        char* data = static_cast<char*>(values.get());
        // Row r trades places with row rows - 1 - r, stopping halfway so that no pair is swapped
        // back. With 5 rows, 0 and 4 swap, 1 and 3 swap, and row 2 stays.
        for (int64_t r = 0; r < rows / 2; ++r) {
            char* a = data + static_cast<size_t>(r) * bytes;
            char* b = data + static_cast<size_t>(rows - 1 - r) * bytes;
            std::memcpy(tmp.data(), a, bytes);
            std::memcpy(a, b, bytes);
            std::memcpy(b, tmp.data(), bytes);
        }
    }
    return 1;
}

// The step's lower and upper extents in order, when the step gives both.
bool step_extent(const KTLDRFheader& h, int s, float mn[3], float mx[3]) {
    const KTLDRFstep& st = h.steps[static_cast<size_t>(s)];
    if ((st.flags & (KTLDRF_MIN_EXT | KTLDRF_MAX_EXT)) != (KTLDRF_MIN_EXT | KTLDRF_MAX_EXT))
        return false;
    for (int a = 0; a < 3; ++a) {
        // Extents given in reverse are put in order, so 5 and 2 become 2 and 5. Axes at or beyond
        // nspace are set to 0, so all three entries are defined.
        mn[a] = a < h.nspace ? std::min(st.min_ext[a], st.max_ext[a]) : 0.0f;
        mx[a] = a < h.nspace ? std::max(st.min_ext[a], st.max_ext[a]) : 0.0f;
    }
    return true;
}

}  // namespace

// Parses the header again as for step 1, but unlike read_header leaves data_start, step_read and
// step_points alone. A stream that is not a regular file is refused first, because the rewind
// needs a position to return to.
int KTLDRFreread_header(KTLDRFstate& st, FILE*& fp, const char* path) {
    KTLDRFheader& h = st.hdr;
    if (!fp || !input_is_file(fp)) {
        KTLDRFfail(h.errors, path, 100018, fp ? "not a regular file" : "no input stream");
        return 0;
    }
    KTLDRFcount_steps(fp, h);
    std::rewind(fp);
    if (KTLDRFread_field_header(h, fp, path, 1) != 1) {
        h.errors.add(100034);  // the header read has said why
        return 0;
    }
    return 1;
}

// Cleans a line and stores it as the step's time text. CR and LF are removed wherever they occur,
// then leading blanks, and only then is the length cut to KTLDRF_MAX_TIME_TEXT; trailing blanks
// stay. A null line stores an empty text, and a step out of range is ignored.
void KTLDRFset_time_text(KTLDRFheader& h, const char* line, int step) {
    if (step < 0 || static_cast<size_t>(step) >= h.steps.size()) return;
    std::string text;
    for (const char* p = line ? line : ""; *p; ++p)
        if (*p != '\r' && *p != '\n') text += *p;
    size_t first = text.find_first_not_of(" \t");
    text = first == std::string::npos ? std::string() : text.substr(first);
    if (text.size() > static_cast<size_t>(KTLDRF_MAX_TIME_TEXT))
        text.resize(static_cast<size_t>(KTLDRF_MAX_TIME_TEXT));
    h.steps[static_cast<size_t>(step)].time.text = text;
}

// Turns the time texts into one number per step. If every text holds only digits and dots the
// numbers are used, and an empty text repeats the value before it: "0.5", "", "2" give 0.5, 0.5,
// 2. One other character anywhere, such as a sign, an exponent or a unit, makes all steps use
// their index: "0.5", "1 s" give 0, 1.
int KTLDRFset_time_values(KTLDRFheader& h, const char* path, OMobj_id all_field) {
    const int n = std::min<int>(h.nstep, static_cast<int>(h.steps.size()));
    std::vector<double> values(static_cast<size_t>(std::max(n, 0)), 0.0);
    bool plain = true;
    for (int s = 0; s < n && plain; ++s)
        for (char ch : h.steps[static_cast<size_t>(s)].time.text)
            if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '.')) plain = false;
    for (int s = 0; s < n; ++s) {
        const std::string& text = h.steps[static_cast<size_t>(s)].time.text;
        double prev = s > 0 ? values[static_cast<size_t>(s - 1)] : 0.0;
        double v = prev;
        if (!plain)
            v = s;
        else if (!text.empty() && std::sscanf(text.c_str(), "%lf", &v) != 1)
            v = prev;
        values[static_cast<size_t>(s)] = v;
    }
    if (FLDset_time_values(all_field, values.data(), n) != 1) {
        KTLDRFfail(h.errors, path, 0, "Error setting time values");
        return 0;
    }
    return 1;
}

// Reads step stepno (counted from 1) into a new output field and returns 1, or 0 on failure or a
// user stop. The first read with store_all loads every step into a second field and extracts one
// from it; later store_all reads only extract. Without store_all each call reads from the file.
// The two output ids are written only on success, but nsteps is set early in a first read.
int KTLDRFread_field(KTLDRFstate& st, const KTLDRFread_args& args, OMobj_id* out_field,
                     OMobj_id* all_field, FILE*& fp, int* nsteps, int stepno,
                     std::string& time_text) {
    KTLDRFheader& h = st.hdr;
    KTLDRFstep_state& ss = st.steps;
    const char* path = args.path ? args.path : "";
    time_text.clear();
    int step = stepno - 1;
    h.portable = args.portable ? 1 : 0;
    h.swap = args.swap ? 1 : 0;
    h.flip = args.flip ? 1 : 0;
    if (!fp) {
        KTLDRFfail(h.errors, path, 100018, "no input stream");
        return 0;
    }
    // A later step of a file held whole is taken from memory: the input is not read then.
    const bool reads_input = args.first_read || !args.store_all || *nsteps == 1;
    if (reads_input && !input_is_file(fp)) {
        KTLDRFfail(h.errors, path, 100018, "not a regular file");
        return 0;
    }
    if (args.first_read) {
        *nsteps = 1;
        if (!read_header(st, fp, path, stepno)) return 0;
        // Steps present: one per "EOT" and the one after the last, unless NSTEP says fewer.
        int n = h.nstep, s = h.stepno;
        if (n < s) s = n;
        int count = 1;
        if (s != 1) count = s < n ? s - 1 : s;
        // Before the clamp, nstep 5 with stepno 3 gives 2, with stepno 8 gives 5, and with stepno
        // 1 gives 1. The clamp keeps the count at 1 or more and within the step records that
        // exist.
        count = std::clamp(count, 1, std::max<int>(1, static_cast<int>(h.steps.size())));
        const std::string given =
            h.nstep_text.empty() ? std::to_string(h.nstep_given) : h.nstep_text;
        if ((h.steps[0].flags & KTLDRF_NSTEP_SEEN) && h.nstep_given < 1)
            ERRverror(kRoutine, ERR_WARNING,
                      "Problem reading file %s: NSTEP is %s, which is no step count; the file "
                      "describes %d steps, and they are read",
                      path, given.c_str(), count);
        else if (count < h.nstep)
            ERRverror(kRoutine, ERR_WARNING,
                      "Problem reading file %s: NSTEP is %s but the file describes %d steps; "
                      "%d steps are read",
                      path, given.c_str(), count, count);
        // The corrected count replaces the header's, since KTLDRFset_time_values takes its length
        // from h.nstep. A first read always delivers step 0, whatever stepno says.
        h.nstep = count;
        *nsteps = count;
        step = 0;
    } else if (*nsteps == 1) {
        // A later read of a one-step file parses the header again; with more steps the records
        // from the first read are kept, along with the positions where chained sources stopped.
        if (!read_header(st, fp, path, stepno)) return 0;
    }
    // step_read is indexed by step further down, so it must be as long as h.steps even when no
    // header was read in this call.
    if (ss.step_read.size() != h.steps.size()) ss.step_read.assign(h.steps.size(), 0);

    if (args.portable || h.portable) h.portable = 1;
    Ctx c;
    c.st = &st;
    c.hdr = &h;
    c.fp = fp;
    c.path = path;
    c.portable = h.portable ? 1 : 0;
    c.swap = h.swap ? 1 : 0;
    c.store_all = args.store_all;
    c.nsteps = std::max(1, *nsteps);
    c.reader = args.reader;
    const int64_t size = file_size(fp);
    // An unknown size (-1) does not count as empty.
    c.section_empty = size >= 0 && size <= ss.data_start;

    const char* bad = "Invalid .fld header specification";
    // The ranges are checked before the values index the three-entry dims arrays or choose a mesh
    // type. Zero for ndim or nspace passes here and is refused further down, before the mesh is
    // set up.
    if (h.ndim < 0 || h.ndim > 3) {
        KTLDRFfail(h.errors, path, 100021, bad);
        return 0;
    }
    if (h.veclen < 0 || h.veclen > KTLDRF_MAX_VARS) {
        KTLDRFfail(h.errors, path, 100022, bad);
        return 0;
    }
    if (h.nspace < 0 || h.nspace > 3) {
        KTLDRFfail(h.errors, path, 100023, bad);
        return 0;
    }
    if (h.type < 0 || KTLDRFtype_size(h.type) == 0) {
        KTLDRFfail(h.errors, path, 100024, bad);
        return 0;
    }
    if (h.uniform < 0 || h.uniform > 2) {
        KTLDRFfail(h.errors, path, 100035, bad);
        return 0;
    }
    // A mesh alone is read, but nothing downstream can show it: say so once, on the read that
    // brings the file in.
    if (args.first_read && h.veclen == 0)
        ERRverror(kRoutine, ERR_WARNING,
                  "Problem reading file %s: VECLEN is 0, so the field has a mesh and no node data",
                  path);
    if (step < 0 || step >= c.nsteps || static_cast<size_t>(step) >= h.steps.size()) {
        KTLDRFfail(h.errors, path, 100025, fmt("no step %d in the file", stepno).c_str());
        return 0;
    }
    const char* bad_dims = "Invalid dims in .fld header specification";
    c.cropped = h.crop_state == 1 || h.crop_state == 2;
    int64_t dims[3] = {1, 1, 1};
    for (int a = 0; a < h.ndim; ++a) {
        // Without a crop in force the whole grid is read, whatever crop an earlier read of the
        // file left in the record.
        dims[a] = c.cropped ? h.out_dims[a] : h.given_dims[a];
        if (dims[a] < 1) {
            KTLDRFfail(h.errors, path, 100025, bad_dims);
            return 0;
        }
    }
    int64_t bytes = 0;
    // The selection must be built first, as it supplies file_nodes. The product, at 8 bytes per
    // value, is computed only to see whether it overflows 64 bits; a grid too large for that is
    // refused before any field is created.
    if (!KTLDRFmake_selection(h, c.sel) ||
        __builtin_mul_overflow(c.sel.file_nodes(), std::max<int64_t>(1, h.veclen) * 8, &bytes)) {
        KTLDRFfail(h.errors, path, 100025, bad_dims);
        return 0;
    }
    c.file_nodes = c.sel.file_nodes();
    c.nnodes = c.cropped ? c.sel.kept_nodes() : c.file_nodes;

    kt::om::PendingObject single;
    single.id = FLDcreate(args.reader, single_types(h.uniform), nullptr);
    if (OMis_null_obj(single.id)) {
        KTLDRFfail(h.errors, path, 0, "cannot create the output field");
        return 0;
    }
    // What is read from the file is read again when a saved network is loaded: a save keeps
    // the file's name, not its values.
    OMset_obj_atts(single.id, OM_atts_nosave);

    // All steps are already in all_field, so the wanted one is copied out and no step data is read
    // from the file.
    if (!args.first_read && args.store_all) {
        if (KTLDRFfield_extract(st, step, path, single.id, *all_field, time_text) != 1) {
            KTLDRFfail(h.errors, path, 0, "Error from KTLDRFfield_extract");
            return 0;
        }
        *out_field = single.id;
        single.install(args.reader, "Output_Field");
        return 1;
    }

    kt::om::PendingObject all;
    // The mesh and node data go into target: the all-steps field when store_all is on, otherwise
    // the single output field.
    OMobj_id target = single.id;
    if (args.first_read && args.store_all) {
        all.id = FLDcreate(args.reader, all_types(h.uniform), nullptr);
        if (OMis_null_obj(all.id)) {
            KTLDRFfail(h.errors, path, 0, "cannot create the output field");
            return 0;
        }
        OMset_obj_atts(all.id, OM_atts_nosave);
        if (FLDset_ncell_sets(all.id, 1) != 1) {
            KTLDRFfail(h.errors, path, 0, "Error setting ncell sets");
            return 0;
        }
        if (FLDset_time_nsteps(all.id, c.nsteps) != 1) {
            KTLDRFfail(h.errors, path, 0, "Error setting nsteps");
            return 0;
        }
        target = all.id;
    }
    // By this point store_all implies a first read, because later store_all reads have returned
    // above.
    const OMobj_id all_id = args.store_all ? (args.first_read ? all.id : *all_field) : OMnull_obj;

    if (h.ndim < 1) {
        KTLDRFfail(h.errors, path, 100021, "Error: ndim is less than 1?");
        return 0;
    }
    if (FLDset_ndim(target, h.ndim) != 1) {
        KTLDRFfail(h.errors, path, 0, "Error setting ndim");
        return 0;
    }
    if (FLDset_dims(target, dims) != 1) {
        KTLDRFfail(h.errors, path, 0, "Error setting dims");
        return 0;
    }
    int64_t nn = 0;
    if (FLDget_nnodes(target, &nn) != 1) {
        KTLDRFfail(h.errors, path, 100039, "Error getting nnodes");
        return 0;
    }
    if (nn < 1) {
        KTLDRFfail(h.errors, path, 100036, "Error: nnodes is less than 1?");
        return 0;
    }
    if (h.nspace < 1) {
        KTLDRFfail(h.errors, path, 100023, "Error: nspace is less than 1?");
        return 0;
    }
    if (FLDset_nspace(target, h.nspace) != 1) {
        KTLDRFfail(h.errors, path, 0, "Error setting nspace");
        return 0;
    }

    const KTLDRFstep& s0 = h.steps[0];
    // A list of labels or units is optional, but one that is given must have exactly veclen
    // entries. The older language keeps the lists in each step's record, the current one keeps one
    // list in the header and flags it on step 0.
    if (h.dialect == KTLDRFdialect::Older) {
        // Labels and units of the step read, which the older language gives per step.
        const KTLDRFstep& sk = h.steps[static_cast<size_t>(step)];
        if ((sk.flags & KTLDRF_LABELS) && static_cast<int64_t>(sk.labels.size()) != h.veclen) {
            KTLDRFfail(h.errors, path, 100037, "there are not VECLEN LABELS defined!");
            return 0;
        }
        if ((sk.flags & KTLDRF_UNITS) && static_cast<int64_t>(sk.units.size()) != h.veclen) {
            KTLDRFfail(h.errors, path, 100038, "there are not VECLEN UNITS defined!");
            return 0;
        }
    } else {
        if ((s0.flags & KTLDRF_LABELS) && static_cast<int64_t>(h.labels.size()) != h.veclen) {
            KTLDRFfail(h.errors, path, 100037, "number of LABELS does not match VECLEN");
            return 0;
        }
        if ((s0.flags & KTLDRF_UNITS) && static_cast<int64_t>(h.units.size()) != h.veclen) {
            KTLDRFfail(h.errors, path, 100038, "number of UNITS does not match VECLEN");
            return 0;
        }
    }

    // Steps to read: all of them, or this one — after the unread steps before it whose
    // sources continue into it, so that it starts where they stop.
    int first = step, last = step;
    if (args.store_all) {
        first = 0;
        last = c.nsteps - 1;
    } else {
        // Suppose index 3 is wanted, steps 0 to 2 all chain onward and only step 0 has been read.
        // The walk goes back over 2 and 1 and stops at 0, so steps 1, 2 and 3 are read in order.
        while (first > 0 && chains(h, first - 1) && !ss.step_read[static_cast<size_t>(first - 1)])
            --first;
    }
    const int veclen = static_cast<int>(h.veclen);
    // Each step has its own node data object, so the component count is set on every one before
    // any values are read.
    for (int s = 0; s < c.nsteps && args.store_all; ++s) {
        OMobj_id nd = OMnull_obj;
        if (FLDget_time_node_data(all_id, s, &nd) != 1) {
            KTLDRFfail(h.errors, path, 100039, "Error getting node_data_id");
            return 0;
        }
        if (FLDset_node_data_ncomp(nd, veclen) != 1) {
            KTLDRFfail(h.errors, path, 0, "Error setting node_data_ncomp");
            return 0;
        }
    }
    if (!args.store_all && FLDset_node_data_ncomp(target, veclen) != 1) {
        KTLDRFfail(h.errors, path, 0, "Error setting node_data_ncomp");
        return 0;
    }

    const int K = last - first + 1;
    for (int s = first, k = 0; s <= last; ++s, ++k) {
        // Without store_all, the earlier steps of a chain are read into the same field, and the
        // wanted step, being last, replaces their values.
        OMobj_id nd = target;
        if (args.store_all && FLDget_time_node_data(all_id, s, &nd) != 1) {
            KTLDRFfail(h.errors, path, 100039, "Error getting time node data");
            return 0;
        }
        // The step's place in the data section.
        int64_t at = ss.data_start;
        // Sums the sections of all earlier steps, using full-grid nodes even under a crop. The
        // seek must come before read_time, which may take its starting point from the stream
        // position.
        for (int t = 0; t < s; ++t) at += section_bytes(h, t, c.file_nodes, c.nsteps);
        if (fseeko(fp, at, SEEK_SET) != 0) {
            KTLDRFfail(h.errors, path, 100030, "couldn't read field data");
            return 0;
        }
        if (!read_time(c, s, time_text)) return 0;
        // Each step gets an equal share of the progress range: with three steps 0-33, 33-66 and
        // 66-100. The range is popped before the early return below, so a failure or stop leaves
        // the pushes and pops balanced.
        OMpush_status_range(k * 100 / K, (k + 1) * 100 / K);
        int ok = KTLDRFread_node_data(c, s, nd, h.uniform == 2 ? 50 : 100);
        // The flip applies only to 2-D uniform fields in 2-space; for other fields the flag
        // changes nothing here.
        if (ok && h.flip && h.uniform == 0 && h.ndim == 2 && h.nspace == 2)
            ok = flip_rows(c, nd, dims);
        // Points are read after the values, matching the order in which section_bytes adds them
        // up.
        if (ok) ok = KTLDRFread_points(c, s, target, all_id);
        int stop = 0;
        if (ok) OMstatus_check(100, nullptr, &stop);
        OMpop_status_range();
        if (!ok || stop) return 0;
        // Marked only once the step is complete, because the backward walk above relies on the
        // recorded end positions of steps marked as read.
        ss.step_read[static_cast<size_t>(s)] = 1;
        // The single mesh of a uniform or rectilinear all-steps field is overwritten by each step,
        // so its points are copied now, before the next pass. np is the number of floats, not of
        // nodes.
        if (args.store_all && h.uniform != 2) {
            ArrBlock<float> p;
            int64_t np = 0;
            if (FLDget_points(target, p.out(), &np, OM_GET_ARRAY_RD) == 1 && p) {
                ss.step_points.resize(static_cast<size_t>(c.nsteps));
                ss.step_points[static_cast<size_t>(s)].assign(p.get(), p.get() + np);
            }
        }
        float mn[3], mx[3];
        // The header's extent is not applied to a cropped field, since it is given for the step's
        // whole grid.
        if (!c.cropped && step_extent(h, s, mn, mx)) {
            if (!args.store_all) {
                if (FLDset_coord_extent(target, mn, mx, h.nspace) != 1) {
                    KTLDRFfail(h.errors, path, 0, "cannot set extent");
                    return 0;
                }
            } else if (h.uniform == 2) {
                // With all steps held, a structured grid has separate coordinates for each step,
                // so the extent goes on that step's coordinates instead of the mesh as a whole.
                OMobj_id cid = OMnull_obj;
                if (FLDget_time_coordinates(all_id, s, &cid) != 1) {
                    KTLDRFfail(h.errors, path, 100040, "getting coordinate id ");
                    return 0;
                }
                if (FLDset_coord_extent(cid, mn, mx, h.nspace) != 1) {
                    KTLDRFfail(h.errors, path, 0, "cannot set store_all extent");
                    return 0;
                }
            }
        }
    }

    if (args.store_all) {
        // The time values can be set only after the loop, because texts that come from files are
        // filled in there by read_time. The extraction then fills the single field, which has
        // received no mesh or values so far.
        KTLDRFset_time_values(h, path, all_id);
        if (KTLDRFfield_extract(st, step, path, single.id, all_id, time_text) != 1) {
            KTLDRFfail(h.errors, path, 0, "Error from KTLDRFfield_extract");
            return 0;
        }
    }
    off_t pos = ftello(fp);
    // Seeking to the current position clears the stream's end-of-file flag without moving it.
    if (pos >= 0) fseeko(fp, pos, SEEK_SET);
    *out_field = single.id;
    // The fields are installed under the reader only here, after every step that can fail.
    single.install(args.reader, "Output_Field");
    if (args.first_read && args.store_all) {
        *all_field = all.id;
        all.install(args.reader, "Output_All");
    }
    return 1;
}
