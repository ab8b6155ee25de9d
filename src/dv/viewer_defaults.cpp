/*
 * Moves the viewer's renderer, size and stereo mode between the user's registry store and module
 * parameters, runs the editor for them, and picks what a window starts with. Reading goes through
 * stored_in, which takes all values from one snapshot and leaves empty what is not there; the get
 * update then puts the constants below in place of the empty ones. The updates that touch the
 * store or start the editor act when "go" is 1, while set_default_window works on parameters alone
 * and is steered by its flags.
 */
#include "src/dv/viewer_defaults.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ev/ev.h"
#include "platform/file/file.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/os/last_error.h"
#include "platform/os/process.h"
#include "platform/os/registry_store.h"
#include "src/params/env_params_store.h"

namespace {

using kt::om::Params;
using kt::os::RegStatus;

constexpr int kDefaultRenderer = 1;
constexpr int kDefaultWidth = 600;
constexpr int kDefaultHeight = 450;

// The program the editor call starts, in the program's bin folder.
constexpr const char* kEditorName = "kteditpanel";

void tell(const std::string& caption, const std::string& text) {
    kt::os::ask(kt::os::DialogButtons::Ok, caption, text);
}

// Any status but Ok becomes an empty result, which leaves the choice of a fallback to the caller.
std::optional<int> dword(const kt::os::RegistrySnapshot& snap, const std::string& name) {
    uint32_t v = 0;
    if (snap.getDword(kt_env::kViewerKey, name, &v) != RegStatus::Ok) return std::nullopt;
    return static_cast<int>(v);
}

KTviewer_stored_defaults stored_in(const kt::os::RegistrySnapshot& snap) {
    KTviewer_stored_defaults d;
    d.stereo = dword(snap, "STEREO");
    // The index has to be read first because it forms the other names: with DEFAULT at 3 the width
    // is looked up as "KTVVIEW3_WIDTH".
    d.index = dword(snap, "DEFAULT").value_or(1);
    const std::string prefix = KTviewer_setting_prefix(d.index);
    d.renderer = dword(snap, prefix + "_RENDERER");
    d.width = dword(snap, prefix + "_WIDTH");
    d.height = dword(snap, prefix + "_HEIGHT");
    return d;
}

}  // namespace

KTviewer_stored_defaults KTread_viewer_defaults() {
    return stored_in(kt::os::RegistrySnapshot(kt::os::RegistryStore::forUser()));
}

bool KTviewer_size_usable(int pixels) {
    return pixels >= 16 && pixels <= 16384;
}

std::string KTviewer_setting_prefix(int n) {
    if (n < 1 || n > 5) return "";
    return "KTVVIEW" + std::to_string(n);
}

int KTGDget_window_default_update(OMobj_id module, int, int) {
    const Params p(module);
    if (p.get("go", 0) != 1) return 1;
    kt::os::RegistryStore store = kt::os::RegistryStore::forUser();
    // A failure here is told but does not end the update; the values the snapshot lacks still get
    // their fallbacks.
    if (store.createKey(kt_env::kViewerKey) != RegStatus::Ok) tell("GET_TEST", "lResult != ERROR_SUCCESS");
    const KTviewer_stored_defaults d = stored_in(kt::os::RegistrySnapshot(store));
    const int n = d.index;
    const int renderer = d.renderer.value_or(kDefaultRenderer);
    const int width = d.width.value_or(kDefaultWidth);
    const int height = d.height.value_or(kDefaultHeight);
    const int stereo = d.stereo.value_or(0);
    // The push and the pop must stay paired around the five sets, so no return may be added
    // between them.
    OMpush_ctx(module, 0, 0, 0);
    p.set("index", n);
    p.set("renderer", renderer);
    p.set("width", width);
    p.set("height", height);
    p.set("stereo", stereo);
    OMpop_ctx(module);
    return 1;
}

int KTGDset_window_default_update(OMobj_id module, int, int) {
    const Params p(module);
    const int go = p.get("go", 0);
    int n = p.get("index", 1);
    const int renderer = p.get("renderer", kDefaultRenderer);
    const int width = p.get("width", kDefaultWidth);
    const int height = p.get("height", kDefaultHeight);
    const int stereo = p.get("stereo", 0);
    if (go != 1) return 1;
    kt::os::RegistryStore store = kt::os::RegistryStore::forUser();
    const auto write = [&](const std::string& name, int value) {
        const RegStatus st = store.setDword(kt_env::kViewerKey, name, static_cast<uint32_t>(value));
        // A failed write is told under the value's name, and the writes after it are still tried.
        if (st != RegStatus::Ok) tell(name, kt::os::regStatusText(st));
    };
    write("STEREO", stereo);
    uint32_t stored = 0;
    // The stored DEFAULT wins over the module's "index", which counts only when the store has
    // none.
    if (store.getDword(kt_env::kViewerKey, "DEFAULT", &stored) == RegStatus::Ok)
        n = static_cast<int>(stored);
    const std::string prefix = KTviewer_setting_prefix(n);
    write(prefix + "_RENDERER", renderer);
    write(prefix + "_WIDTH", width);
    write(prefix + "_HEIGHT", height);
    return 1;
}

int KTGDcall_window_default_update(OMobj_id module, int, int) {
    const int go = Params(module).get("go", 0);
    // The folder is looked up before "go" is tested, so a missing one is told and gives 0 even
    // when no editor was asked for.
    const char* found = FILEfind("$XP_PATH<0>/bin");
    if (!found) {
        tell("", "NO_DIRECTORY :\n$XP_PATH<0>/bin");
        return 0;
    }
    const std::string folder = found;
    if (go != 1) return 1;
    const std::string program = folder + "/" + kEditorName;
    kt::os::ProcessOptions options;
    // A failed start is told below, with the program's path and the system's reason.
    options.reportStartFailure = false;
    kt::os::Process editor = kt::os::Process::start({program}, options);
    if (!editor.started()) {
        errno = editor.startError();
        std::string why;
        KTget_last_error_text(&why);
        tell(program, why);
        return 1;
    }
    // The editor is waited for in short sleeps, with the loop's due work run in between, so
    // the program keeps its timers and descriptors served without spinning.
    while (editor.wait(50) == kt::os::ProcessState::Running) EVrun_once(0);
    return 1;
}

int set_default_window(OMobj_id module, int, int) {
    const Params p(module);
    if (p.get("create_case", 0) == 3) return 1;
    // With "flag" at 0 the run raises it and leaves the outputs alone; the choice between inputs
    // and defaults begins with the next run.
    if (p.get("flag", 0) == 0) {
        p.set("flag", 1);
        return 1;
    }
    static const char* const kOutputs[] = {"out_render", "out_width", "out_height", "out_stereo"};
    // Tested before "read_update", so when both are 1 the outputs end up unset.
    if (p.get("load_update", 0) == 1) {
        for (const char* name : kOutputs) p.unset(name);
        p.set("flag", 1);
        return 1;
    }
    if (p.get("read_update", 0) == 1) {
        // The inputs are read before an output is unset. Their order must match kOutputs, since
        // the loop pairs the two by position.
        const int in[] = {p.get("in_render", 0), p.get("in_width", kDefaultWidth),
                          p.get("in_height", kDefaultHeight), p.get("in_stereo", 0)};
        for (const char* name : kOutputs) p.unset(name);
        for (int i = 0; i < 4; ++i) p.set(kOutputs[i], in[i]);
        p.set("update", 1);
        return 1;
    }
    const int fallback[] = {kDefaultRenderer, kDefaultWidth, kDefaultHeight, 0};
    for (int i = 0; i < 4; ++i) p.set(kOutputs[i], fallback[i]);
    // "update" tells the two outcomes apart: 1 after the inputs were copied, 0 after the built-in
    // values.
    p.set("update", 0);
    return 1;
}
