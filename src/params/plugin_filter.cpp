// Keltrova.KTplugin_filter: runs a filter of the user's own, a shared library of the functions
// folder, on the module's input field. The module gives its output the input's structure, hands
// the library both ids and calls its entry point; the library fills in the values.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/language.h"
#include "platform/os/registry_store.h"
#include "platform/v/v.h"
#include "src/modules/mod_frame.h"
#include "src/params/env_params_store.h"
#include "src/params/object_types.h"
#include "src/params/plugin_folder.h"
#include "src/params/plugin_sdk.h"
#include "src/params/util_common.h"

namespace plugin_filter_detail {

constexpr const char* kPluginRoutine = "KTplugin_filter";
constexpr const char* kInitRoutine = "CKTpluginlib::Initialize";
// Looked up by this exact name in each library. Update calls it as a function without arguments
// that returns int, and takes 1 alone as success.
constexpr const char* kEntryPoint = "KTuser_function";
// Size of the label and units buffers with their closing zero, so a text keeps at most 259 bytes.
constexpr int kTextSize = 260;
// A V text this long is worth a word on standard error: a user class name gone wrong.
constexpr size_t kVTextWarn = 40960;

// The record of the run in progress; the library reads it through KTget_sdk_object.
const KTsdk_object* g_running = nullptr;
// High-water mark over all declarations of the process: declare_output raises it and nothing
// lowers it.
size_t g_longest_v_text = 0;

// The SDK object: both ids, and the input's structure copied to the output.
class CKTpluginlib {
  public:
    // Returns 1 when the structure was carried over, 0 on null ids or after a failed step. The
    // steps already done on the output stay; Update's guard deals with them.
    int Initialize(OMobj_id in, OMobj_id out);
    const KTsdk_object& record() const { return rec_; }

  private:
    // Both ids start as null objects, so the record never holds stray values before Initialize
    // fills it.
    KTsdk_object rec_{OMnull_obj, OMnull_obj};
};

bool has(OMobj_id field, const char* name) {
    return !OMis_null_obj(OMfind_str_subobj(field, name, 1));
}

// One item: read, and written only when the read gave something. → false after a report.
template <typename T, typename Get, typename Set>
bool copy_item(OMobj_id in, OMobj_id out, const char* name, Get get, Set set, const char* get_msg,
               const char* set_msg, T* value = nullptr) {
    // An item the input lacks is no error: the output is left alone and the caller goes on to the
    // next item.
    if (!has(in, name)) return true;
    T v{};
    // The field calls answer in three ways here: -1 is an error, 0 means there is no value to
    // read, and anything else means v was filled.
    const int r = get(in, &v);
    if (r == -1) {
        ERRverror(kInitRoutine, ERR_ERROR, get_msg, r);
        return false;
    }
    // An unset item is not written to the output, and *value keeps what the caller put there.
    // Initialize relies on this: an unset ndim stays 0, and the dimensions are then skipped.
    if (r == 0) return true;
    if (value) *value = v;
    const int w = set(out, v);
    if (w == -1) {
        ERRverror(kInitRoutine, ERR_ERROR, set_msg, w);
        return false;
    }
    return true;
}

// A label or units read: 0 gives the empty text, -1 a report.
bool read_text(int r, char* buf, const char* what) {
    if (r == -1) {
        ERRverror(kInitRoutine, ERR_ERROR, "%s return error: %d", what, r);
        return false;
    }
    // A text that was not read becomes empty, so the component is still declared, only without
    // that label or unit.
    if (r == 0) buf[0] = '\0';
    // Ends the text whatever the call wrote: byte 259 is the last of the 260, so a text that
    // filled the buffer is cut there instead of running on.
    buf[kTextSize - 1] = '\0';
    return true;
}

// Copies counts before what depends on them: ndim before the dimensions, the number of components
// before each component, the number of cell sets before the sets themselves. Values are not
// copied; they are the library's task.
int CKTpluginlib::Initialize(OMobj_id in, OMobj_id out) {
    rec_ = {in, out};
    if (OMis_null_obj(in) || OMis_null_obj(out)) return 0;

    // Stays 0 when the input has no ndim or an unset one, which is how the dimension step below
    // knows to do nothing.
    int ndim = 0;
    if (!copy_item<int>(in, out, "ndim", FLDget_ndim, FLDset_ndim, "FLDget_ndim return error: %d",
                        "FLDset_ndim return error: %d", &ndim))
        return 0;
    if (!copy_item<int64_t>(in, out, "nnodes", FLDget_nnodes, FLDset_nnodes,
                            "FLDget_nnodes return error: %d", "FLDset_nnodes return error: %d"))
        return 0;
    if (ndim > 0) {
        // The field's own 64-bit sizes, never narrowed.
        int64_t* dims = nullptr;
        int n = 0;
        const int r = FLDget_dims(in, &dims, &n);
        // The holder gets the array only when the read returned 1; after 0 or -1 it gets null, so
        // it never takes charge of a pointer the call did not deliver. It lives to the end of this
        // block, past FLDset_dims.
        const ArrBlock<int64_t> held(r == 1 ? dims : nullptr, n);
        if (r == -1) {
            ERRverror(kInitRoutine, ERR_ERROR, "FLDget_dims return error: %d", r);
            return 0;
        }
        // A result of 0 falls through without a report: the dimensions are then left unset and the
        // remaining items are still copied.
        if (r == 1 && dims) {
            // This call is given no length, so the output's ndim has to be in place already, from
            // the copy above.
            const int w = FLDset_dims(out, dims);
            if (w == -1) {
                ERRverror(kInitRoutine, ERR_ERROR, "FLDset_dims return error: %d", w);
                return 0;
            }
        }
    }
    if (!copy_item<int>(in, out, "nspace", FLDget_nspace, FLDset_nspace,
                        "FLDget_nspace return error: %d", "FLDset_nspace return error: %d"))
        return 0;
    if (!copy_item<int>(in, out, "npoints", FLDget_npoints, FLDset_npoints,
                        "FLDget_npoints return error: %d", "FLDset_npoints return error: %d"))
        return 0;

    if (has(in, "node_data")) {
        int ncomp = 0;
        const int r = FLDget_node_data_ncomp(in, &ncomp);
        if (r == -1) {
            ERRverror(kInitRoutine, ERR_ERROR, "FLDget_node_ncomp return error: %d", r);
            return 0;
        }
        // An unread count is treated as none. The zero is still written to the output, and the
        // loop below then does not run.
        if (r == 0) ncomp = 0;
        const int w = FLDset_node_data_ncomp(out, ncomp);
        if (w == -1) {
            ERRverror(kInitRoutine, ERR_ERROR, "FLDset_node_ncomp return error: %d", w);
            return 0;
        }
        for (int i = 0; i < ncomp; ++i) {
            int veclen = 0;
            const int rv = FLDget_node_data_veclen(in, i, &veclen);
            if (rv == -1) {
                ERRverror(kInitRoutine, ERR_ERROR, "KTget_node_data_veclen return error: %d", rv);
                return 0;
            }
            // Fresh zeroed buffers for each component, so no label or unit of the one before can
            // carry over.
            char label[kTextSize] = {}, units[kTextSize] = {};
            if (!read_text(FLDget_node_data_label(in, i, label, kTextSize), label,
                           "FLDget_node_data_label") ||
                !read_text(FLDget_node_data_units(in, i, units, kTextSize), units,
                           "FLDget_node_data_units"))
                return 0;
            // The length, label and units go in together, before the id, which is set on a
            // component that is already described.
            const int wc = FLDset_node_data_comp(out, i, veclen, label, units);
            if (wc == -1) {
                ERRverror(kInitRoutine, ERR_ERROR, "FLDset_node_data_comp return error: %d", wc);
                return 0;
            }
            int id = 0;
            const int ri = FLDget_node_data_id(in, i, &id);
            if (ri == -1) {
                ERRverror(kInitRoutine, ERR_ERROR, "FLDget_node_data_id return error: %d", ri);
                return 0;
            }
            // The id is optional: when none was read the output component gets none, rather than
            // the 0 that id started with.
            if (ri != 0) {
                const int wi = FLDset_node_data_id(out, i, id);
                if (wi == -1) {
                    ERRverror(kInitRoutine, ERR_ERROR, "FLDset_node_data_id return error: %d", wi);
                    return 0;
                }
            }
        }
    }

    // The same steps as for node data, with the same reading of -1 and 0, except that cell
    // components are copied without an id.
    if (has(in, "cell_data")) {
        int ncomp = 0;
        const int r = FLDget_cell_data_ncomp(in, &ncomp);
        if (r == -1) {
            ERRverror(kInitRoutine, ERR_ERROR, "FLDget_cell_data_ncomp return error: %d", r);
            return 0;
        }
        if (r == 0) ncomp = 0;
        const int w = FLDset_cell_data_ncomp(out, ncomp);
        if (w == -1) {
            ERRverror(kInitRoutine, ERR_ERROR, "FLDset_cell_data_ncomp return error: %d", w);
            return 0;
        }
        for (int i = 0; i < ncomp; ++i) {
            int veclen = 0;
            const int rv = FLDget_cell_data_veclen(in, i, &veclen);
            if (rv == -1) {
                ERRverror(kInitRoutine, ERR_ERROR, "FLDget_cell_data_veclen return error: %d", rv);
                return 0;
            }
            char label[kTextSize] = {}, units[kTextSize] = {};
            if (!read_text(FLDget_cell_data_label(in, i, label, kTextSize), label,
                           "FLDget_cell_data_label") ||
                !read_text(FLDget_cell_data_units(in, i, units, kTextSize), units,
                           "FLDget_cell_data_units"))
                return 0;
            const int wc = FLDset_cell_data_comp(out, i, veclen, label, units);
            if (wc == -1) {
                ERRverror(kInitRoutine, ERR_ERROR, "FLDset_cell_data_comp return error: %d", wc);
                return 0;
            }
        }
    }

    // The count comes first, since the lookup of the output's cell_set below follows it.
    if (!copy_item<int>(in, out, "ncell_sets", FLDget_ncell_sets, FLDset_ncell_sets,
                        "FLDget_ncell_sets return error: %d", "FLDset_ncell_sets return error: %d"))
        return 0;

    // The output shares the input's cell sets.
    const OMobj_id in_sets = OMfind_str_subobj(in, "cell_set", 0);
    const OMobj_id out_sets = OMfind_str_subobj(out, "cell_set", 0);
    // Both ends must exist for the reference to be made. An input without cell sets is no failure,
    // and Initialize still returns 1.
    if (!OMis_null_obj(in_sets) && !OMis_null_obj(out_sets)) OMset_obj_ref(out_sets, in_sets, 0);
    return 1;
}

// Room for the class ids of one object; classes_of asks for no more than this.
constexpr int kMaxClasses = 64;

// The classes an object or template is made of, with the template itself.
std::vector<OMobj_id> classes_of(OMobj_id id, bool with_self) {
    std::vector<OMobj_id> out(kMaxClasses);
    int n = 0;
    // Any result but 1, or a negative count, is read as no classes at all, so callers get a list
    // in every case and need no error path.
    if (OMget_user_classes(id, out.data(), &n, kMaxClasses, 0, 0) != 1 || n < 0) n = 0;
    // The count is capped at the array's size before the resize: a reported 70 would give 64
    // entries, not six more that were never filled.
    out.resize(static_cast<size_t>(std::min(n, kMaxClasses)));
    if (with_self) out.push_back(id);
    return out;
}

// The type text that makes an object like `in`: its class, and each class merged into it that
// the class does not hold already ("Mesh_Unif+Node_Data"): the class name alone would lose the
// merged parts, and with them the node data.
std::string declaration_type(OMobj_id in, const char* class_name) {
    // Without a template of that name there is nothing to compare with, and the bare class name is
    // returned.
    std::string text = class_name;
    const OMobj_id tmpl = OMfind_str_subobj(OMtempl_obj, class_name, 0);
    if (OMis_null_obj(tmpl)) return text;
    // Starts as the class template and all it is made of. For an input made of Mesh_Unif and
    // Node_Data, Mesh_Unif is found here and skipped, while Node_Data is not and gets appended.
    std::vector<OMobj_id> held = classes_of(tmpl, true);
    const auto holds = [&](OMobj_id c) {
        return std::find(held.begin(), held.end(), c) != held.end();
    };
    for (const OMobj_id c : classes_of(in, false)) {
        if (holds(c)) continue;
        char path[512];
        const char* name = OMret_obj_path_to(c, OMtempl_obj, path, sizeof path);
        // Only names that can be written relative to the templates object are usable in the type
        // text. A class with no path, or one whose path starts with "<-", is left out.
        if (!name || !*name || std::strncmp(name, "<-", 2) == 0) continue;
        text += '+';
        text += name;
        // What the added class brings with it now counts as held, so a later class that is already
        // part of it is not named a second time.
        for (const OMobj_id b : classes_of(c, true)) held.push_back(b);
    }
    return text;
}

// Declares "out" with the type of "in" in the module's context.
void declare_output(OMobj_id self, const std::string& type) {
    // For the type Mesh_Unif+Node_Data the middle line reads "Mesh_Unif+Node_Data out;". The parse
    // runs on the module's own id, so "out" becomes its member.
    const std::string text = std::string("$push\n") + type + " out;\n$pop\n";
    if (text.size() > g_longest_v_text) g_longest_v_text = text.size();
    if (g_longest_v_text >= kVTextWarn)
        std::fprintf(stderr, "cmds buffer out of range: %d vs %d\n", static_cast<int>(kVTextWarn),
                     static_cast<int>(g_longest_v_text));
    // Setting the variable is enough, whatever its value, even an empty one.
    if (std::getenv("KT_DEBUG")) {
        std::printf("debug: %d\n", static_cast<int>(text.size()));
        std::printf("debug: %s\n", text.c_str());
    }
    // The result is not looked at here; Update finds out whether the declaration worked by looking
    // for "out" again.
    OMparse_buffer(self, text.c_str(), 0);
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes, while a folder, a device or
    // a missing path does not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace plugin_filter_detail

namespace pd = plugin_filter_detail;
using pd::kPluginRoutine;
using pd::kEntryPoint;
using pd::CKTpluginlib;
using pd::declaration_type;
using pd::declare_output;
using pd::is_regular_file;
using pd::g_running;

// Gives an empty text when the input's class name cannot be read, so callers have to check for
// that before declaring anything with it.
std::string KTplugin_output_type(OMobj_id in) {
    char class_name[256] = {};
    if (OMget_user_class_name(in, class_name, sizeof class_name) != 1) return "";
    return declaration_type(in, class_name);
}

// C linkage keeps the name unmangled, so a library can refer to it as written. The pointer is good
// only until the entry point returns; a library must not keep it.
extern "C" const KTsdk_object* KTget_sdk_object() {
    return g_running;
}

bool KTplugin_name_ok(const std::string& name) {
    // The search for ".." also turns away harmless-looking names such as "smooth..v2.so". A single
    // "." contains no "..", so it needs the test of its own.
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
           name != ".";
}

std::string KTplugin_folder() {
    std::string folder;
    std::string set;
    // The user's setting wins over the installation. A setting that is present but empty counts as
    // not set.
    if (kt::os::RegistryStore::forUser().getString(kt_env::kProductKey, kPluginFolderValue, &set) ==
            kt::os::RegStatus::Ok &&
        !set.empty()) {
        std::string expanded;
        // When the expansion fails, the text is used as the user wrote it.
        folder = kt::file::expand_name(set.c_str(), expanded) ? expanded : set;
    } else {
        char dir[4096];
        if (kt::os::getInstallString(kt::os::kInstallKeyPath, kt::os::kInstallDirValue, sizeof dir,
                                     dir) != kt::os::RegStatus::Ok ||
            !dir[0])
            return "";
        folder = dir;
        // Adds the separator only where it is missing: "/opt/app" and "/opt/app/" both lead to
        // "/opt/app/functions/".
        if (folder.back() != '/') folder += '/';
        folder += "functions";
    }
    if (folder.back() != '/') folder += '/';
    return folder;
}

int Keltrova_KTplugin_filter::Update(int /*event_mask*/, int /*seq*/) {
    // Returns before anything is touched: with go at 0, and likewise with the name "reset", the
    // output and done keep their state.
    if (static_cast<int>(go) == 0) return 1;
    const std::string name = kt_util_obj::text_of(dll_name);
    if (name == "reset") return 1;
    const OMobj_id self = OMXgroup::obj_id();

    OMobj_id in_id = OMfind_subobj(self, OMstr_to_name("in"), 1);
    if (OMis_null_obj(in_id)) {
        ERRverror(kPluginRoutine, ERR_ERROR, "Object id 'in' is null object.");
        return 0;
    }
    // The type of the field "in" leads to, not of the reference that names it.
    const OMobj_id in_field = kt::om::Params(self).object("in");
    char class_name[256] = {};
    OMget_user_class_name(in_field, class_name, sizeof class_name);
    // Looked up with 0 first, because a missing output is expected on a first run; the lookup
    // after the declaration passes 1. An output that exists is used again with the type it already
    // has.
    OMobj_id out_id = OMfind_subobj(self, OMstr_to_name("out"), 0);
    if (OMis_null_obj(out_id)) {
        declare_output(self, declaration_type(in_field, class_name));
        out_id = OMfind_subobj(self, OMstr_to_name("out"), 1);
        if (OMis_null_obj(out_id)) {
            ERRverror(kPluginRoutine, ERR_ERROR, "%s: %s (%s)", kt_util_obj::object_path(self).c_str(),
                      kt::os::localText("the output data could not be made.",
                                        "出力データの作成に失敗しました。"),
                      class_name);
            return 0;
        }
    }
    // Whatever fails from here on leaves the output without data, never the last run's.
    kt_modules::EmptyUnlessKept empty(out_id);

    // The name stays a file name of the folder: a path would load any library on the system.
    if (!KTplugin_name_ok(name)) {
        ERRverror(kPluginRoutine, ERR_ERROR,
                  "%s: \"%s\" is not the name of a library in the functions folder",
                  kt_util_obj::object_path(self).c_str(), name.c_str());
        return 0;
    }
    const std::string folder = KTplugin_folder();
    if (folder.empty()) {
        ERRverror(kPluginRoutine, ERR_ERROR, "Keltrova isn't properly installed.");
        return 0;
    }
    // The folder ends in '/', so the file name is appended as it is.
    const std::string path = folder + name;
    if (!is_regular_file(path)) {
        ERRverror(kPluginRoutine, ERR_ERROR, "there is no plug-in library \"%s\"", path.c_str());
        return 0;
    }

    // The record inside this local is what g_running points to, so it has to outlive the call of
    // the entry point.
    CKTpluginlib sdk;
    if (sdk.Initialize(in_id, out_id) != 1) {
        ERRverror(kPluginRoutine, ERR_ERROR, "SDK library initialize failed.");
        return 0;
    }

    // The loader says why a library does not load or lacks the entry point, naming the file.
    kt::os::DynamicLibrary lib = kt::os::DynamicLibrary::open(path);
    if (!lib.valid()) return 0;
    using Entry = int (*)();
    // The cast cannot check the signature: a library whose KTuser_function takes arguments or
    // returns another type would be called wrongly.
    const auto entry = reinterpret_cast<Entry>(lib.symbol(kEntryPoint));
    if (!entry) return 0;

    // Set just before the call and cleared right after, so KTget_sdk_object gives null at all
    // other times and never a pointer to a record that is gone.
    g_running = &sdk.record();
    const int result = entry();
    g_running = nullptr;
    // Closed only after the entry point has returned; entry must not be used from here on.
    lib.close();
    if (result != 1) {
        ERRverror(kPluginRoutine, ERR_ERROR, "KTuser_function return error: %d (%s)", result,
                  path.c_str());
        return 0;
    }
    // Reached only when the library returned 1. Each earlier return after the guard was made
    // leaves without this call, and the output is emptied.
    empty.keep();
    done = 1;
    return 1;
}
