/*
 * Reads the info file named by the reader object and spreads its contents over the object's
 * parameters. FEKTInfoReaderUpdate opens the file, lets FEKTInfoParse fill a record and
 * FEKTInfoCheck judge it, and calls FEKTInfoToParams only when both return 1. The check comes
 * before the writing because it also corrects values in the record that are written afterwards.
 * FEKTInfoToParams changes the record as well, replacing a step pattern by the file name of the
 * current step.
 */
#include "src/fe/fe_info_reader.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "platform/om/params.h"

namespace {

// Codes the checks leave in "error_code".
constexpr int kNoHostFile = 9201;
// This code and kNdimExceedsNspace come with verdict 0, which keeps the record from being written;
// the others here come with verdict 1.
constexpr int kNoSupportedSuffix = 9202;
constexpr int kNdimExceedsNspace = 9204;
constexpr int kEndianMismatch = 9206;
constexpr int kOverlap = 9207;
constexpr int kUcdWithoutData = 9208;

// The dot and up to three characters after the last ".", or "" without one.
std::string suffix_of(const std::string& name) {
    const size_t dot = name.rfind('.');
    // Four characters at most, dot included, so "a.fldx" also gives ".fld".
    return dot == std::string::npos ? std::string() : name.substr(dot, 4);
}

bool same_text(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

// Copies plain text and rebuilds the conversion piece by piece, so that snprintf gets only a
// format checked here. "out%03d.fld" with step 7 gives "out007.fld". Anything else after a percent
// sign, or a result of more than 1023 characters, sets ok to false and returns an empty string. A
// pattern without a conversion is returned as it is.
std::string FEKTformat_step_name(const std::string& pattern, int step, bool* ok) {
    // The server's file name is no format of ours: one integer conversion ("%d", "%05d",
    // "%3i") and "%%" are all it may hold.
    std::string out;
    int conversions = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            out += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            // Skips the second sign, which would otherwise start a conversion: "50%%d" gives
            // "50%d".
            ++i;
            continue;
        }
        size_t j = i + 1;
        std::string spec = "%";
        if (j < pattern.size() && (pattern[j] == '0' || pattern[j] == '-')) spec += pattern[j++];
        size_t digits = 0;
        // A fourth digit is left unread and then fails the test for the closing letter, so
        // "%1234d" is rejected.
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])) && digits < 3) {
            spec += pattern[j++];
            ++digits;
        }
        // The counter stands last in the condition, so only a well-formed conversion is counted. A
        // second one is rejected, because there is only one step number to put in.
        if (j >= pattern.size() || (pattern[j] != 'd' && pattern[j] != 'i') || ++conversions > 1) {
            *ok = false;
            return {};
        }
        // "%i" and "%d" print the same, so both end as 'd'; spec now takes exactly one int.
        spec += 'd';
        char buf[64];
        std::snprintf(buf, sizeof buf, spec.c_str(), step);
        out += buf;
        // j is at the closing letter; the loop's own increment moves past it.
        i = j;
    }
    *ok = out.size() <= 1023;
    return *ok ? out : std::string();
}

int FEKTInfoCheck(FEKTInfoRecord* record, OMobj_id reader) {
    FEKTInfoRecord& r = *record;
    const kt::om::Params p(reader);
    int verdict = 1;
    // Each check that fires replaces the code and the verdict of those before it, so the order of
    // the checks decides which one stands.
    auto fire = [&](int code, int v) {
        p.set("error_code", code);
        verdict = v;
    };
    // A missing name matters only with data_source 0; with 1, FEKTInfoToParams takes the data as
    // ".fld" without any name.
    if (!r.filename_given && r.data_source == 0) {
        fire(kNoHostFile, 1);
    } else if (r.filename_given) {
        const std::string s = suffix_of(r.filename);
        if (!same_text(s, ".fld") && !same_text(s, ".inp") && !same_text(s, ".stl"))
            fire(kNoSupportedSuffix, 0);
    }
    if (r.overlap_given && r.overlap != 0 && r.overlap != 1) {
        fire(kOverlap, 1);
        // Put back to 0 here because the verdict allows the record to be written, "overlap"
        // included.
        r.overlap = 0;
    }
    if (r.nspace < r.ndim) {
        fire(kNdimExceedsNspace, 0);
        r.nspace = r.ndim;
    }
    if (r.endian_given && r.xdr_data == 2 && r.endian != 2) fire(kEndianMismatch, 1);
    // Both counts have to be 0: an ".inp" file with either cell components or a vector length
    // passes.
    if (r.filename_given && same_text(suffix_of(r.filename), ".inp") && r.cell_count == 0 && r.veclen == 0)
        fire(kUcdWithoutData, 1);
    // A value no data set can have leaves nothing to show: the file is refused in one line.
    if (!r.impossible.empty()) {
        ERRverror("", ERR_ERROR, "the info file \"%s\" is refused: %s",
                  p.get_string("filename").value_or("?").c_str(), r.impossible.c_str());
        // Set after all the other checks, so none of them can turn it back to 1; "error_code"
        // keeps what they left.
        verdict = 0;
    }
    return verdict;
}

// Expects a record that FEKTInfoCheck has accepted, and changes its nfiles, current_step, filename
// and time_pattern. The result is 1 even if a single write fails.
int FEKTInfoToParams(OMobj_id info_params, FEKTInfoRecord* record) {
    FEKTInfoRecord& r = *record;
    const kt::om::Params p(info_params);
    const bool has_name = !r.filename.empty();
    if (has_name) {
        // The time series.
        r.nfiles = std::max(r.nfiles, r.end_index - r.start_index + 1);
        // With start_index 5, end_index 9 and nfiles 1, nfiles has just become 5 and a
        // current_step of 1 becomes 5. The inner max keeps the upper bound from falling below the
        // lower one, which clamp requires.
        r.current_step = std::clamp(r.current_step, r.start_index, r.start_index + std::max(r.nfiles, 1) - 1);
        const bool series = r.filename.find('%') != std::string::npos;
        p.set("time_flag", series ? 1 : 0);
        if (series) {
            bool ok = true;
            const std::string name = FEKTformat_step_name(r.filename, r.current_step, &ok);
            if (ok) {
                // The pattern has to be saved before the name is overwritten; the suffix further
                // down is taken from the expanded name.
                r.time_pattern = r.filename;
                r.filename = name;
                p.set("step_min", r.start_index);
                p.set("step_start", r.start_index);
                p.set("step_max", r.start_index + r.nfiles - 1);
                p.set("step_end", r.start_index + r.nfiles - 1);
                p.set("time_filename_base", r.time_pattern);
            } else {
                ERRverror("", ERR_WARNING,
                          "the data file name \"%s\" of the info file holds more than one step "
                          "number: it is taken as it stands",
                          r.filename.c_str());
                // Undoes the 1 written above, since the name is used unexpanded.
                p.set("time_flag", 0);
            }
        }
    }
    std::string suffix = has_name ? suffix_of(r.filename) : std::string();
    bool fld = same_text(suffix, ".fld");
    // data_source 1 means structured data whatever the name ends in, and also when there is no
    // name.
    if (r.data_source == 1) {
        suffix = ".fld";
        fld = true;
    }
    if (has_name && r.filename.find('.') != std::string::npos) p.set("have_grid", fld ? 1 : 0);
    if (r.data_source == 1) p.set("have_grid", 1);
    // FEKTInfoParamsUpdate later reads this suffix to choose between the structured and the
    // unstructured report.
    if (has_name || r.data_source == 1) p.set("suffix", suffix);
    if (has_name) {
        p.set("filename", r.filename);
        p.set("filename_type", r.filename);
    }
    if (r.local_filename_given) p.set("local_filename", r.local_filename);
    if (fld) p.set("fileseparate", r.fileseparate == 0 || r.fileseparate == 1 ? r.fileseparate : 0);
    p.set("data_source", r.data_source);
    p.set("portable_swap_ui", fld && r.data_source != 1 ? 1 : 0);
    if (!r.qw_filename.empty()) p.set("QW_filename", r.qw_filename);
    p.set("local_swap", r.local_swap);
    p.set("sampling", r.sampling);
    p.set("sampling_all", r.sampling == 2 ? 0 : 1);

    // One byte order in the three forms the parameters need, kept together so that word and flags
    // cannot disagree.
    struct Order { const char* word; int portable; int swap; };
    Order o{"xdr", 1, 0};
    // "endian" wins over "swap" when both are given, and xdr is used when neither is. Their
    // numbers differ: endian 0 is big, 2 is xdr and the rest little, while swap 0 is big, 1 is
    // little and the rest xdr.
    if (r.endian_given) {
        o = r.endian == 0 ? Order{"big", 0, 1} : r.endian == 2 ? Order{"xdr", 1, 0} : Order{"little", 0, 0};
    } else if (r.swap_given) {
        o = r.swap == 0 ? Order{"big", 0, 1} : r.swap == 1 ? Order{"little", 0, 0} : Order{"xdr", 1, 0};
    }
    p.set("endian", o.word);
    p.set("portable", o.portable);
    p.set("swap", o.swap);
    // Numbered differently again: 1 is big, 2 is xdr and the rest little. The swap member is not
    // used here, as "local_swap" comes straight from the record.
    const Order local = r.local_endian == 1 ? Order{"big", 0, 0} : r.local_endian == 2 ? Order{"xdr", 1, 0} : Order{"little", 0, 0};
    p.set("local_endian", local.word);
    p.set("local_portable", local.portable);

    p.set("nstep", r.nstep);
    p.set("nfiles", r.nfiles);
    p.set("start_index", r.start_index);
    p.set("end_index", r.end_index);
    p.set("current_step", r.current_step);
    p.set("ndim", r.ndim);
    for (int a = 0; a < 3; ++a) {
        const char name[5] = {'d', 'i', 'm', static_cast<char>('1' + a), '\0'};
        p.set(name, r.dim_given[a] ? r.dim[a] : int64_t{100});
    }
    p.set("nspace", r.nspace);
    // This flag and the next go with the dimensions and extents of the info file;
    // FEKTInfoParamsUpdate clears them when it has written the server's.
    p.set("dims_def", 1);
    p.set("ext_def", 1);
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    if (r.extent_given) {
        std::copy(r.min_ext, r.min_ext + 3, lo);
        std::copy(r.max_ext, r.max_ext + 3, hi);
    } else {
        // Without a given extent a uniform grid spans its node indexes, so 50 nodes give 0 to 49,
        // and other field types get 0 to 100. Axes from nspace on stay 0 to 0.
        for (int a = 0; a < 3 && a < r.nspace; ++a)
            hi[a] = r.field_type == 0 ? static_cast<float>(r.dim[a] - 1) : 100.0f;
    }
    p.set_array("min_ext", lo, 3);
    p.set_array("max_ext", hi, 3);
    p.set_array("points", r.points, 6);
    p.set("data_type", r.data_type);
    static const char* const words[] = {"char", "byte", "short", "int", "float", "double"};
    p.set("data", r.data_type >= 0 && r.data_type <= 5 ? words[r.data_type] : "unknown");
    p.set("field", r.field_type);
    static const char* const fields[] = {"uniform", "rectilinear", "irregular"};
    p.set("field_str", fields[r.field_type >= 0 && r.field_type <= 2 ? r.field_type : 0]);
    p.set("veclen", r.veclen);
    if (r.veclen > 0) {
        std::vector<std::string> labels;
        for (int i = 0; i < r.veclen; ++i) {
            // components has to hold at least veclen entries; the index is not tested here.
            const FEKTInfoComponent& c = r.components[static_cast<size_t>(i)];
            char name[16];
            std::snprintf(name, sizeof name, "data%02d", i);
            labels.push_back(c.has_label ? c.label : name);
        }
        p.set_strings("label", labels);
        p.set_array("min_val", r.min_values.data(), static_cast<int64_t>(r.min_values.size()));
        p.set_array("max_val", r.max_values.data(), static_cast<int64_t>(r.max_values.size()));
    }
    // calc_num has three entries, so no more are written or multiplied below.
    const int nd = std::clamp(r.ndim, 0, 3);
    p.set_array("calc_num", r.calc_num, nd);
    p.set("total_calc_num", r.total_calc_num);
    if (nd >= 1) p.set("calc_num_i", int64_t{r.calc_num[0]});
    if (nd >= 2) p.set("calc_num_j", int64_t{r.calc_num[1]});
    if (nd >= 3) p.set("calc_num_k", int64_t{r.calc_num[2]});
    p.set("qrv_params", r.calc_num_given);
    // Kept in 64 bits: 2000 x 2000 x 2000 is 8000000000, more than a 32-bit int holds.
    int64_t product = 1;
    for (int a = 0; a < nd; ++a) product *= r.calc_num[a];
    for (int a = 0; a < 3; ++a) {
        const std::vector<int>& g = r.calc_grid[a];
        if (g.empty()) continue;
        // Sized by the processes of the grid's own axes: what the file gave, zeros after it.
        std::vector<int> sized(static_cast<size_t>(std::clamp<int64_t>(product, 0, kFEKTInfoMaxCalc)), 0);
        // Copies no more than either vector holds: with calc_num {2, 2, 1} there is room for four
        // entries, so a file that gave six loses the last two.
        std::copy_n(g.begin(), std::min(g.size(), sized.size()), sized.begin());
        // Gives "calc_grid_i", "calc_grid_j" and "calc_grid_k"; eleven characters and the
        // terminator fill the array exactly.
        const char name[12] = {'c', 'a', 'l', 'c', '_', 'g', 'r', 'i', 'd', '_', static_cast<char>('i' + a), '\0'};
        p.set_array(name, sized.data(), static_cast<int64_t>(sized.size()));
    }
    std::vector<std::string> types;
    // The position in the table is the cell type number, so the order cannot change; a number
    // outside the table is written as "pt".
    static const char* const cells[kFEKTInfoMaxCellTypes] = {
        "pt", "line", "tri", "quad", "tet", "pyr", "prism", "hex",
        "line2", "tri2", "quad2", "tet2", "pyr2", "prism2", "hex2"};
    for (int t : r.cell_types) types.push_back(cells[t >= 0 && t < kFEKTInfoMaxCellTypes ? t : 0]);
    p.set_strings("cell_type", types);
    p.set_array("node_veclen", r.node_veclen.data(), static_cast<int64_t>(r.node_veclen.size()));
    const int nodes = r.node_veclen.empty() ? 0 : r.node_veclen[0];
    if (nodes > 0) {
        p.set_array("node_min_val", r.node_min.data(), static_cast<int64_t>(r.node_min.size()));
        p.set_array("node_max_val", r.node_max.data(), static_cast<int64_t>(r.node_max.size()));
        // The former labels are read back first, so that a component the file leaves unnamed keeps
        // the label it had.
        std::vector<std::string> labels = p.get_strings("node_labels");
        labels.resize(static_cast<size_t>(nodes));
        for (int i = 0; i < nodes; ++i)
            if (!r.node_labels[static_cast<size_t>(i)].empty()) labels[static_cast<size_t>(i)] = r.node_labels[static_cast<size_t>(i)];
        p.set_strings("node_labels", labels);
    }
    if (r.cell_count > 0) {
        p.set_array("cell_veclen", r.cell_veclen.data(), static_cast<int64_t>(r.cell_veclen.size()));
        p.set_array("cell_min_val", r.cell_min.data(), static_cast<int64_t>(r.cell_min.size()));
        p.set_array("cell_max_val", r.cell_max.data(), static_cast<int64_t>(r.cell_max.size()));
        // cell_labels has to hold at least cell_count entries. Unlike the node labels, former cell
        // labels are not kept.
        std::vector<std::string> labels(r.cell_labels.begin(), r.cell_labels.begin() + r.cell_count);
        p.set_strings("cell_labels", labels);
    }
    p.set("set_max_flag", r.max_val_given);
    p.set("set_min_flag", r.min_val_given);
    p.set("set_node_max_flag", r.node_max_given);
    p.set("set_node_min_flag", r.node_min_given);
    p.set("set_cell_max_flag", r.cell_max_given);
    p.set("set_cell_min_flag", r.cell_min_given);
    p.set("set_minmax_flag", r.max_val_given || r.min_val_given || r.node_max_given || r.node_min_given ? 1 : 0);
    p.set("show_kltv_methods", r.kltv_methods);
    p.set("show_qrv_methods", r.qrv_methods);
    // A value below 1 counts as not given: the general factor falls back to 8 and each axis to the
    // general factor. downsize 4 with only downsize_i 2 gives 2, 4 and 4.
    const int downsize = r.downsize < 1 ? 8 : r.downsize;
    p.set("downsize", downsize);
    p.set("downsize_i", int64_t{r.downsize_i < 1 ? downsize : r.downsize_i});
    p.set("downsize_j", int64_t{r.downsize_j < 1 ? downsize : r.downsize_j});
    p.set("downsize_k", int64_t{r.downsize_k < 1 ? downsize : r.downsize_k});
    if (r.overlap_given) p.set("overlap", r.overlap);
    p.set("use_field", r.use_field);
    return 1;
}

int FEKTInfoReaderInst(OMobj_id, int, int) { return 1; }
int FEKTInfoReaderDeinst(OMobj_id, int, int) { return 1; }

// Returns 1 on every path, also for a file that cannot be read or is refused; trouble shows in the
// messages and in "error_code".
int FEKTInfoReaderUpdate(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    int fe_hpc = p.get<int>("fe_hpc", 0);
    const std::optional<std::string> file = p.get_string("filename");
    if (!file || file->empty()) return 1;
    // Only a regular file: a pipe or a device would hold the program up or never end.
    FILE* fp = kt::file::open_input(*file);
    // Saved at once, before another call can change errno.
    const int open_errno = fp ? 0 : errno;
    if (fp) {
        FEKTInfoRecord r;
        // The check runs only on a record that was parsed.
        if (FEKTInfoParse(fp, &r, obj) == 1 && FEKTInfoCheck(&r, obj) == 1) {
            const OMobj_id info = p.find("info_params");
            if (!OMis_null_obj(info)) FEKTInfoToParams(info, &r);
            p.set("local_file", r.local_filename_given);
            p.set("info_update", 1);
        }
        // Outside the condition, so that the record and the stream are also released for a refused
        // file.
        FEKTInfoFree(&r);
        std::fclose(fp);
    } else {
        ERRverror("", ERR_ERROR, "cannot read the info file \"%s\": %s", file->c_str(),
                  kt::file::why_unopened(*file, open_errno).c_str());
        // Keeps the unlink below from running, so a file that could not be opened stays; one that
        // was opened but refused is still removed.
        fe_hpc = 0;
    }
    p.set("data_type_detail", -1);
    // A transfer copy is the server's to hand over once: it goes after reading.
    if (fe_hpc == 1) unlink(file->c_str());
    return 1;
}
