// Saving the whole session as an application file: a "//" header that says which data sets
// were loaded, which method modules were on and the user's comment, then the application object
// and the data sets' method-module groups as V text.
//
// The file is written whole beside the old one and takes its place only when every byte got
// there: a failed save leaves the old file as it was.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/file.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/start/start.h"
#include "platform/v/v.h"
#include "src/app/appl_file.h"
#include "src/app/network.h"
#include "src/io/output_file.h"
#include "src/readers/kt_system.h"

namespace {

constexpr float kVersion = 12.0f;
// A header line is continued once its column passes this.
constexpr size_t kLineLimit = 1024;

OMobj_id application(OMobj_id obj, std::string* name = nullptr) {
    std::string appl = kt::om::Params(obj).get_string("appl_name").value_or("");
    if (appl.empty()) appl = "Keltrova";
    if (name) *name = appl;
    return OMfind_subobj(OMinst_obj, OMstr_to_name(appl.c_str()), 1);
}

// The entries of a string array that have a value, in order.
std::vector<std::string> entries(OMobj_id array) {
    std::vector<std::string> out;
    for (std::string& e : kt::om::string_values(array))
        if (!e.empty()) out.push_back(std::move(e));
    return out;
}

// A header token: a name with a blank, tab or backslash is quoted so that it reads back whole.
std::string token_text(const std::string& t) {
    if (t.find_first_of(" \t\\") == std::string::npos) return t;
    return "\"" + t + "\"";
}

// "label count t1 t2 ...", continued with " \" and a new line that begins with "// " once the
// running column passes the limit; names are never split.
void write_list(std::string& out, const char* label, const std::vector<std::string>& items,
                size_t start_column) {
    out += label;
    out += ' ';
    out += std::to_string(items.size());
    size_t column = start_column;
    for (const std::string& item : items) {
        const std::string t = token_text(item);
        out += ' ';
        out += t;
        column += t.size();
        if (column > kLineLimit) {
            out += " \\\n// ";
            column = start_column;
        }
    }
    out += '\n';
}

// Where a method module may stand in a group: directly, or inside one of the resamplers.
std::vector<OMobj_id> places(OMobj_id group, const char* name) {
    std::vector<OMobj_id> found;
    OMobj_id direct = OMfind_subobj(group, OMstr_to_name(name), 1);
    if (!OMis_null_obj(direct)) found.push_back(direct);
    for (const char* r : kt_appl::kResamplers) {
        OMobj_id resampler = OMfind_subobj(group, OMstr_to_name(r), 1);
        if (OMis_null_obj(resampler)) continue;
        OMobj_id inside = OMfind_subobj(resampler, OMstr_to_name(name), 1);
        if (!OMis_null_obj(inside)) found.push_back(inside);
    }
    return found;
}

// The controller's group of each data set the save object lists, in list order.
std::vector<OMobj_id> data_set_groups(OMobj_id obj) {
    std::vector<OMobj_id> groups;
    OMobj_id controller = OMfind_subobj(OMinst_obj, OMstr_to_name("Keltrovacontroller"), 1);
    if (OMis_null_obj(controller)) return groups;
    for (const std::string& name : entries(kt::om::Params(obj).object("list"))) {
        OMobj_id g =
            OMfind_subobj(controller, OMstr_to_name(FILEget_base_name(name.c_str(), 0)), 1);
        if (!OMis_null_obj(g) && OMobj_is_type_of(g, OM_type_group) == 1) groups.push_back(g);
    }
    return groups;
}

// The comment as header text: each of its lines continues the Comments line on a line of its
// own that begins with "//", so that no line of it is read as V.
std::string comment_text(const std::string& comment) {
    std::string out;
    for (size_t i = 0; i < comment.size(); ++i) {
        const char c = comment[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < comment.size() && comment[i + 1] == '\n') ++i;
            out += " \\\n// ";
        } else {
            out += c;
        }
    }
    return out;
}

// The V text of a data set's group, as a block of the controller.
std::string group_text(OMobj_id group) {
    std::string text;
    if (OMwrite_obj_to_string(group, 328, text) != 1) return {};
    std::string out = "Keltrovacontroller {\n";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        out += "   ";
        out.append(text, pos, end - pos);
        out += '\n';
        pos = end + 1;
    }
    out += "};\n";
    return out;
}

// The session's text below the header: the application object, then the method modules, which
// live in the data sets' groups of the controller (without them the reload would make them
// afresh with their defaults) → false when a part cannot be written.
bool session_body(OMobj_id obj, OMobj_id appl, std::string& out) {
    if (OMwrite_obj_to_string(appl, 328, out) != 1) return false;
    for (OMobj_id g : data_set_groups(obj)) {
        const std::string group = group_text(g);
        if (group.empty()) return false;
        out += group;
    }
    return true;
}

// The session's text when it was last saved or loaded; none before either.
std::optional<std::string> g_clean_text;

}  // namespace

const std::vector<const char*>& KTactive_method_names() {
    static const std::vector<const char*> names = {
        "FLDAdvect1D",
        "FLDAdvect2D",
        "FLDAdvect2D_ScatUni2D",
        "FLDAdvect3D",
        "FLDAdvect3D_ScatUni3D",
        "FLDArAdvect3D",
        "FLDArAdvect3D_ScatUni3D",
        "FLDArContour3D",
        "FLDArContour3D_MolOrbital",
        "FLDArContour3D_ScatUni3D",
        "FLDArIsoline3D",
        "FLDArIsoline3D_MolOrbital",
        "FLDArIsoline3D_ScatUni3D",
        "FLDBirdCol2D",
        "FLDBirdCol2D_ScatUni2D",
        "FLDBirdCol3D",
        "FLDBirdCol3D_ScatUni3D",
        "FLDBirdTex2D",
        "FLDBirdTex2D_ScatUni2D",
        "FLDBirdTex3D",
        "FLDBirdTex3D_ScatUni3D",
        "FLDBounds2D",
        "FLDBounds2D_ScatUni2D",
        "FLDBounds3D",
        "FLDBounds3D_MolOrbital",
        "FLDBounds3D_ScatUni3D",
        "FLDBrick3D",
        "FLDBrick3D_ScatUni3D",
        "FLDContour2D",
        "FLDContour2D_ScatUni2D",
        "FLDContour3D",
        "FLDContour3D_MolOrbital",
        "FLDContour3D_ScatUni3D",
        "FLDExtface",
        "FLDExtface_ScatUni3D",
        "FLDExtline",
        "FLDExtline_ScatUni3D",
        "FLDGraph",
        "FLDGraph_ScatUni2D",
        "FLDIsoline2D",
        "FLDIsoline2D_ScatUni2D",
        "FLDIsoline3D",
        "FLDIsoline3D_MolOrbital",
        "FLDIsoline3D_ScatUni3D",
        "FLDIsosurf",
        "FLDIsosurf_MolOrbital",
        "FLDIsosurf_ScatUni3D",
        "FLDIsovolume",
        "FLDIsovolume_MolOrbital",
        "FLDIsovolume_ScatUni3D",
        "FLDIsovoulme_ScatUni3D",
        "FLDMarker",
        "FLDMarker_ScatUni2D",
        "FLDMarker_ScatUni3D",
        "FLDMolOrbital",
        "FLDProbe",
        "FLDProbe_MolOrbital",
        "FLDScatUni2D",
        "FLDScatUni3D",
        "FLDStream1D",
        "FLDStream2D",
        "FLDStream2D_ScatUni2D",
        "FLDStream3D",
        "FLDStream3D_ScatUni3D",
        "FLDArStream3D",
        "FLDArStream3D_ScatUni3D",
        "FLDVector1D",
        "FLDVector2D",
        "FLDVector2D_ScatUni2D",
        "FLDVector3D",
        "FLDArVector3D",
        "FLDVector3D_ScatUni3D",
        "FLDArVector3D_ScatUni3D",
        "FLDVolren",
        "FLDMVRVolren",
        "FLDVolren_ScatUni3D",
        "FLDMVRVolren_ScatUni3D",
        "FLDIsonest",
        "FLDIsonest_ScatUni3D",
        "FLDLicTexture2D",
        "FLDLicTexture3D",
        "FLDLicTexture2D_ScatUni2D",
        "FLDLicTexture3D_ScatUni3D",
        "FLDpsGlyph3D",
        "FLDpsGlyph3D_ScatUni3D",
        "UCDAdvect2D",
        "UCDAdvect2D_CellToNode2D",
        "UCDAdvect3D",
        "UCDAdvect3D_CellToNode3D",
        "UCDArAdvect3D",
        "UCDArAdvect3D_CellToNode3D",
        "UCDArContour3D",
        "UCDArContour3D_CellToNode3D",
        "UCDArIsoline3D",
        "UCDArIsoline3D_CellToNode3D",
        "UCDCellExtface",
        "UCDCellToNode2D",
        "UCDCellToNode3D",
        "UCDCellVector2D",
        "UCDCellVector3D",
        "UCDArCellVector3D",
        "UCDContour2D",
        "UCDContour2D_CellToNode2D",
        "UCDContour3D",
        "UCDExtedge2D",
        "UCDExtedge2D_CellToNode2D",
        "UCDExtedge3D",
        "UCDExtedge3D_CellToNode3D",
        "UCDExtface",
        "UCDExtface_CellToNode3D",
        "UCDExtline",
        "UCDExtline_CellToNode3D",
        "UCDGraph",
        "UCDGraph_CellToNode2D",
        "UCDIsoline2D",
        "UCDIsoline2D_CellToNode2D",
        "UCDIsoline3D",
        "UCDIsoline3D_CellToNode3D",
        "UCDIsosurf",
        "UCDIsosurf_CellToNode3D",
        "UCDIsovolume",
        "UCDIsovolume_CellToNode3D",
        "UCDMarker",
        "UCDMarker_CellToNode2D",
        "UCDMarker_CellToNode3D",
        "UCDOffset2D",
        "UCDOffset2D_CellToNode2D",
        "UCDOffset3D",
        "UCDOffset3D_CellToNode3D",
        "UCDProbe",
        "UCDProbe_CellToNode2D",
        "UCDProbe_CellToNode3D",
        "UCDStream2D",
        "UCDStream2D_CellToNode2D",
        "UCDStream3D",
        "UCDStream3D_CellToNode3D",
        "UCDArStream3D",
        "UCDArStream3D_CellToNode3D",
        "UCDVector2D",
        "UCDVector2D_CellToNode2D",
        "UCDVector3D",
        "UCDArVector3D",
        "UCDArVector3D_CellToNode3D",
        "UCDVector3D_CellToNode3D",
        "UCDIsonest",
        "UCDIsonest_CellToNode3D",
        "UCDpsGlyph3D",
        "UCDpsGlyph3D_CellToNode3D",
    };
    return names;
}

int KTappl_write_datanames(std::string& out, OMobj_id obj) {
    std::vector<std::string> names;
    for (const std::string& n : entries(kt::om::Params(obj).object("list")))
        names.emplace_back(FILEget_base_name(n.c_str(), 0));
    write_list(out, "// DataNames:", names, 34);
    return 0;
}

int KTappl_write_methods(std::string& out, OMobj_id obj) {
    const OMobj_id appl = application(obj);
    if (OMis_null_obj(appl)) return KTERR_UNKNOWN_ERROR;
    write_list(out, "// Methods:", entries(kt::om::Params(obj).object("ktconfig")), 32);

    // The method modules: those of the application object wherever they stand, and those of
    // the data sets' groups that are switched on.
    const std::vector<OMobj_id> groups = data_set_groups(obj);
    std::vector<const char*> found;
    for (const char* name : KTactive_method_names()) {
        for (size_t i = 0; i < places(appl, name).size(); ++i) found.push_back(name);
        for (OMobj_id g : groups)
            for (OMobj_id m : places(g, name))
                if (kt_appl::switched_on(m)) found.push_back(name);
    }
    out += "// Actives: " + std::to_string(found.size()) + "\t";
    for (size_t i = 0; i < found.size(); ++i) {
        out += ' ';
        out += found[i];
        if ((i + 1) % 4 == 0) out += " \\\n//\t\t";
    }
    out += '\n';
    return 0;
}

std::string kt_appl::date_time() {
    std::string date, time;
    KTget_date_time_strings(date, time);
    return date + " " + time;
}

int KTappl_file_text(OMobj_id obj, std::string& text, const std::string* journal_as) {
    text.clear();
    const OMobj_id appl = application(obj);
    if (OMis_null_obj(appl)) return KTERR_UNKNOWN_ERROR;

    // The method bit field: -1 without "params", 0 when "method_bit" has no value.
    long bits = -1;
    OMobj_id params = OMfind_obj(obj, OMstr_to_name("params"), 0);
    if (!OMis_null_obj(params)) {
        double v = 0;
        bits = OMget_name_real_val(params, OMstr_to_name("method_bit"), &v) == 1 && std::isfinite(v)
                   ? static_cast<long>(static_cast<int32_t>(std::trunc(v)))
                   : 0;
    }

    char version[64];
    std::snprintf(version, sizeof version, "%s: %.2f\n", "// Keltrova Application", kVersion);
    text = version;
    text += "// Date: " + kt_appl::date_time() + "\n";
    KTappl_write_datanames(text, obj);
    text += "// BitField: " + std::to_string(bits) + "\n";
    int code = KTappl_write_methods(text, obj);
    if (code != 0) return code;
    const std::string comment = kt::om::Params(obj).get_string("comments").value_or("");
    if (!comment.empty()) text += "// Comments: " + comment_text(comment) + "\n// End\n";
    text += "$push -usr\n";
    OMbegin_op();
    if (journal_as) kt_appl::progress(50);
    std::string body;
    const bool journal = journal_as && OMget_journal_style(0) > 0;
    if (journal) {
        const std::string op = "$save " + std::string(OMret_obj_name(appl)) + " > " +
                               OMquote_string(journal_as->c_str()) + "\n";
        OMstart_journal_op_exec(op.c_str(), 1);
    }
    if (!session_body(obj, appl, body)) code = KTERR_WRITE_ERROR;
    text += body;
    if (journal) OMend_journal_op();
    OMend_op();
    text += "Keltrova.KTviewer.viewer_params.auto_norm = 0;// Auto Normalize Off\n$pop\n";
    return code;
}

int KTsave_appl_update(OMobj_id obj, int, int) {
    const std::string filename = kt::om::Params(obj).get_string("filename").value_or("");
    if (filename.empty()) return 0;
    std::string appl_name;
    const OMobj_id appl = application(obj, &appl_name);
    if (OMis_null_obj(appl)) {
        // Nothing is loaded: the user still learns that nothing was saved.
        OMbegin_op();
        kt_appl::fail(
            obj, "err_no", KTERR_UNKNOWN_ERROR, filename,
            ("is not written: there is no session \"" + appl_name + "\" to save").c_str());
        OMend_op();
        return KTERR_UNKNOWN_ERROR;
    }

    kt_appl::progress(10);
    std::string text;
    int code = KTappl_file_text(obj, text, &filename);
    std::string why;
    if (code == 0) {
        kt_io::OutputFile out = kt_io::OutputFile::open(filename.c_str(), "w");
        if (!out) {
            code = KTERR_CANT_OPEN;
            why = out.why();
        } else {
            out.text(text.c_str());
            if (!out.close()) {
                code = KTERR_WRITE_ERROR;
                why = out.why();
            }
        }
    }
    OMbegin_op();
    kt_appl::progress(100);
    OMend_op();

    OMbegin_op();
    if (code < 0) {
        kt_appl::fail(obj, "err_no", code, filename,
                      why.empty() ? "the session could not be written" : why.c_str());
    } else {
        OMset_name_int_val(obj, OMstr_to_name("err_no"), 0);
        OMset_name_int_val(obj, OMstr_to_name("done"), 1);
        OMset_name_int_val(obj, OMstr_to_name("saved"), 1);
        // The network built or changed since the last save is saved now.
        OMobj_id data = OMfind_obj(obj, OMstr_to_name("data"), 0);
        if (!OMis_null_obj(data)) OMset_name_int_val(data, OMstr_to_name("saved"), 1);
        KTname_file_in_caption(filename);
        g_clean_text = KTappl_session_text(obj);
    }
    OMend_op();
    return 1;
}

std::string KTappl_session_text(OMobj_id save_obj) {
    // The data sets, and of each method module which is on ("do") and what the user set in it
    // ("Params"): the rest of a module (its frame of controls, what it computed) and the
    // application object also hold what the windows report of themselves (sizes, events),
    // which changes without the user.
    std::string text;
    for (const std::string& name : entries(kt::om::Params(save_obj).object("list")))
        text += name + "\n";
    for (OMobj_id g : data_set_groups(save_obj)) {
        int n = 0;
        if (OMget_num_subobjs(g, &n) != 1) continue;
        for (int i = 0; i < n; ++i) {
            OMobj_id m = OMnull_obj;
            if (OMget_array_subobj(g, i, &m, 0) != 1 || OMis_null_obj(m)) continue;
            const OMobj_id params = OMfind_subobj(m, OMstr_to_name("Params"), 0);
            const OMobj_id on = OMfind_subobj(m, OMstr_to_name("do"), 0);
            if (OMis_null_obj(params) && OMis_null_obj(on)) continue;
            text += std::string(OMret_obj_name(m)) + " do=" +
                    std::to_string(kt::om::Params(m).get<int>("do", -1)) + "\n";
            std::string values;
            if (!OMis_null_obj(params) && OMwrite_obj_to_string(params, 328, values) == 1)
                text += values;
        }
    }
    return text;
}

void KTappl_mark_session_clean(OMobj_id save_obj) {
    g_clean_text = KTappl_session_text(save_obj);
}

bool KTappl_session_changed(OMobj_id save_obj) {
    return !g_clean_text || KTappl_session_text(save_obj) != *g_clean_text;
}

int KTappl_session_loaded(OMobj_id obj, int mask, int) {
    if (mask & OM_EVENT_INST) return 1;
    const kt::om::Params p(obj);
    if (p.get<int>("load_done", 0) != 1 || p.get<int>("err_no", 0) < 0) return 1;
    // Taken as the load ends, before the user can change anything: the methods' settings are
    // as the file has them (values that follow the data stay connections).
    const OMobj_id save = OMfind_obj(obj, OMstr_to_name("save_appl"), 0);
    if (!OMis_null_obj(save)) KTappl_mark_session_clean(save);
    return 1;
}
