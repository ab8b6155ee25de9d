// Objects that reach outside the object manager for one value each: Keltrova.KTgetRegKey and
// KTsetRegKey (a text of the user's settings store), KTcombine_str (strings joined into one
// text), KTDDEApp (a document opened with the desktop's program for it) and KTload_plugin (the
// list of the plug-in filter libraries of the installation).
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/file.h"
#include "platform/file/regular_file.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/dynamic_library.h"
#include "platform/os/language.h"
#include "platform/os/process.h"
#include "platform/os/registry_store.h"
#include "src/params/object_types.h"
#include "src/params/plugin_folder.h"
#include "src/params/util_common.h"
#include "src/params/util_objects.h"

namespace {

using kt_util_obj::object_path;
using kt_util_obj::text_of;

// The longest text a registry-value object reads, its terminating zero included.
constexpr size_t kRegTextSize = 256;
// A plug-in writes its display name into a buffer of this many bytes.
constexpr size_t kPluginNameSize = 272;
// Labels of this length or longer are not listed.
constexpr size_t kPluginLabelLimit = 260;



std::string reg_key(const OMXstr& vender) {
    return "software\\" + text_of(vender);
}

// ---- documents ----

bool looks_like_address(const std::string& s) {
    const size_t colon = s.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    return std::all_of(s.begin(), s.begin() + static_cast<long>(colon), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '+' || c == '-' || c == '.';
    });
}

bool desktop_open(const std::string& path, std::string* why) {
    kt::os::ProcessOptions options;
    options.reportStartFailure = false;
    // A name that begins with '-' would be taken for an option of the opener.
    const std::string arg = !path.empty() && path[0] == '-' ? "./" + path : path;
    kt::os::Process p = kt::os::Process::start({"xdg-open", arg}, options);
    if (!p.started()) {
        *why = std::string("the desktop's opener xdg-open cannot be started: ") +
               std::strerror(p.startError() ? p.startError() : ENOENT);
        return false;
    }
    // The opener hands the file on and ends; one that is still busy after a moment has started
    // the program itself.
    if (p.wait(1000) == kt::os::ProcessState::Exited && p.exitCode() != 0) {
        *why = "the desktop has no program for it (xdg-open ended with " +
               std::to_string(p.exitCode()) + ")";
        return false;
    }
    return true;
}

KTutil_document_opener g_opener = &desktop_open;

// ---- plug-ins ----

struct Plugin {
    std::string label;
    std::string file;
};

std::vector<std::string> library_files(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        const size_t len = std::strlen(e->d_name);
        if (len < 4 || std::strcmp(e->d_name + len - 3, ".so") != 0) continue;
        struct stat st {};
        if (::stat((folder + e->d_name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
        names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    // In name order, the same on every file system.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<Plugin> list_plugins(const std::string& folder) {
    std::vector<Plugin> found;
    for (const std::string& file : library_files(folder)) {
        // A library that does not load is reported by the loader with the system's reason.
        kt::os::DynamicLibrary lib = kt::os::DynamicLibrary::open(folder + file);
        if (!lib.valid()) continue;
        void* entry = nullptr;
        {
            // A library without the name entry is no plug-in filter: left out without a word.
            ErrSquash quiet;
            entry = lib.symbol("KTuser_function_name");
        }
        if (entry) {
            using NameFn = void (*)(char*);
            // Room beyond what a plug-in is promised, so that one that writes its whole buffer
            // and no terminator is cut, not overrun.
            std::vector<char> name(kPluginNameSize * 4, '\0');
            reinterpret_cast<NameFn>(entry)(name.data());
            name[kPluginNameSize - 1] = '\0';
            std::string label = std::string(name.data()) + " [" + file + "]";
            if (label.size() < kPluginLabelLimit) found.push_back({std::move(label), file});
        }
        lib.close();
    }
    return found;
}

// Fills the string array that the sub-object refers to → false (reported) when it cannot.
bool fill_array(OMobj_id self, const char* name, const std::vector<std::string>& texts) {
    const kt::om::Params p(self);
    const OMobj_id target = p.object(name);
    bool ok = !OMis_null_obj(target) &&
              OMset_array_size(target, static_cast<int64_t>(texts.size())) == 1;
    if (ok) {
        OMset_str_array_val(target, 0, nullptr);
        for (size_t i = 0; i < texts.size() && ok; ++i)
            ok = OMset_str_array_val(target, static_cast<int64_t>(i), texts[i].c_str()) == 1;
    }
    if (!ok)
        ERRverror("KTload_plugin", ERR_ERROR, "%s.%s: the plug-in list cannot be stored there",
                  object_path(self).c_str(), name);
    return ok;
}

}  // namespace

std::vector<KTpluginEntry> KTplugin_entries(const std::string& folder) {
    std::vector<KTpluginEntry> out;
    for (const Plugin& p : list_plugins(folder)) out.push_back({p.label, p.file});
    return out;
}

void KTutil_set_document_opener(KTutil_document_opener opener) {
    g_opener = opener ? opener : &desktop_open;
}

int Keltrova_KTgetRegKey::update(int /*event_mask*/, int /*seq*/) {
    success = 0;
    const std::string keyPath = reg_key(vender);
    const std::string name = text_of(key);
    char buf[kRegTextSize];
    const kt::os::RegStatus st =
        kt::os::RegistryStore::forUser().getString(keyPath, name, sizeof buf, buf);
    // Only a text read whole is a value: anything else leaves "value" as it was, its default.
    if (st != kt::os::RegStatus::Ok) {
        if (st == kt::os::RegStatus::WrongType || st == kt::os::RegStatus::DoesNotFit)
            ERRverror("KTgetRegKey", ERR_WARNING,
                      "%s: the setting \"%s\" under \"%s\" %s; \"value\" is left as it was",
                      object_path(OMXgroup::obj_id()).c_str(), name.c_str(), keyPath.c_str(),
                      st == kt::os::RegStatus::WrongType ? "is a number, not a text"
                                                         : "is longer than 255 characters");
        return 0;
    }
    value = buf;
    success = 1;
    return 1;
}

int Keltrova_KTsetRegKey::update(int /*event_mask*/, int /*seq*/) {
    const std::string text = text_of(value);
    // The store reports a write that fails; only a value that was stored counts as written.
    const kt::os::RegStatus st =
        kt::os::RegistryStore::forUser().setString(reg_key(vender), text_of(key), text);
    const bool ok = st == kt::os::RegStatus::Ok;
    success = ok ? 1 : 0;
    return ok ? 1 : 0;
}

int Keltrova_KTcombine_str::Update(int /*event_mask*/, int /*seq*/) {
    const OMobj_id in = str_in.obj_id();
    int64_t n = 0;
    if (OMget_array_size_n(in, &n) != 1 || n <= 0) {
        str_out = "";
        return 0;
    }
    // No fixed room: the joined text is as long as its strings.
    std::string joined;
    for (int64_t i = 0; i < n; ++i) {
        char* text = nullptr;
        if (OMget_str_array_val(in, i, &text, 0) != 1 || !text) {
            std::free(text);
            continue;
        }
        joined += text;
        joined += '\n';
        std::free(text);
    }
    str_out = joined.c_str();
    return 1;
}

int Keltrova_KTDDEApp::update(int /*event_mask*/, int /*seq*/) {
    success = 0;
    std::string path;
    if (!kt::file::expand_name(text_of(filename).c_str(), path)) return 0;
    std::string why;
    if (path.empty())
        why = "no file is named";
    else if (!looks_like_address(path) && !FILEexists(path.c_str(), 2))
        why = "there is no such file";
    if (why.empty() && g_opener(path, &why)) {
        success = 1;
        return 1;
    }
    ERRverror("KTDDEApp", ERR_ERROR, "cannot open \"%s\": %s", path.c_str(), why.c_str());
    return 0;
}

int Keltrova_KTload_plugin::Init(int /*event_mask*/, int /*seq*/) {
    // The folder the filter module loads from: the one the settings name, else the
    // installation's.
    const std::string folder = KTplugin_folder();
    if (folder.empty()) {
        ERRverror("KTload_plugin", ERR_ERROR, "Keltrova isn't properly installed.!");
        return 0;
    }

    // The lists grow with what the folder holds: no fixed number of entries.
    const std::vector<Plugin> found = list_plugins(folder);
    std::vector<std::string> labels, files;
    labels.reserve(found.size() + 1);
    files.reserve(found.size() + 1);
    for (const Plugin& p : found) {
        labels.push_back(p.label);
        files.push_back(p.file);
    }
    labels.emplace_back(kt::os::localText("Remove filter", "フィルター解除"));
    files.emplace_back("reset");
    size = static_cast<int>(labels.size());

    const OMobj_id self = OMXgroup::obj_id();
    OMpush_ctx(self, 4, 0, 0);
    const bool ok = fill_array(self, "plugins", labels);
    OMpop_ctx(self);
    OMpush_ctx(self, 4, 0, 0);
    const bool ok2 = fill_array(self, "plugin_dlls", files);
    OMpop_ctx(self);
    return ok && ok2 ? 1 : 0;
}
