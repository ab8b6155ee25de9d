// The show-once warning's methods: the user's wish not to see a warning again lives in the
// settings store, so that it holds for every object with the same "reg_key", in this run and
// the next ones.
#include "src/app/warning_dialog.h"

#include <optional>
#include <string>

#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "platform/os/language.h"
#include "src/app/registry.h"

namespace {

constexpr const char* kWarningSubkey = "Environment";

// An int sub-object that cannot be read counts as 0.
int warning_int(const kt::om::Params& p, const char* name) {
    return p.get<int>(name, 0);
}

// The stored wish for the value named key: 1 hides the warning; a failed read shows it.
uint32_t stored_wish(const std::string& key) {
    uint32_t v = 0;
    return KTreg_get_dword(kWarningSubkey, key.c_str(), &v) == KTREG_OK ? v : 0;
}

}  // namespace

int KTwarningCheckDialogInstance(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const int hide = warning_int(p, "hide_flag");
    if (hide == 1) return 1;
    const std::optional<std::string> key = p.get_string("reg_key");
    if (!key) return 1;
    const int choice = key->empty() ? hide : static_cast<int>(stored_wish(*key));
    p.set("hide_flag", choice);
    return 1;
}

int KTwarningCheckDialogDestroy(OMobj_id, int, int) {
    return 1;
}

int KTwarningCheckDialogUpdate(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (warning_int(p, "visible") == 0) {
        p.set("show_dialog", 0);
        return 1;
    }
    if (warning_int(p, "hide_flag") == 1) return 1;
    const std::optional<std::string> key = p.get_string("reg_key");
    if (!key) return 1;
    if (key->empty()) {
        p.set("show_dialog", 1);
        return 1;
    }
    uint32_t v = 0;
    if (KTreg_get_dword(kWarningSubkey, key->c_str(), &v) == KTREG_OK && v == 1)
        p.set("hide_flag", 1);
    else
        p.set("show_dialog", 1);
    return 1;
}

int KTwarningCheckDialogOnOK(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    // The box's own answer has lowered it already: writing the value again would wake the
    // method that showed the box, which is what ran this one.
    p.set_watched("show_dialog", 0);
    if (warning_int(p, "hide_flag") != 1) return 1;
    const std::optional<std::string> key = p.get_string("reg_key");
    if (key && !key->empty()) KTreg_set_dword(kWarningSubkey, key->c_str(), 1);
    return 1;
}

int KTwarningCheckDialogShow(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    if (warning_int(p, "show_dialog") != 1) return 1;
    kt::os::DialogRequest r;
    r.buttons = kt::os::DialogButtons::YesNo;
    r.icon = kt::os::DialogIcon::Warning;
    r.caption = p.get_string("title").value_or("");
    if (r.caption.empty()) r.caption = "Keltrova";
    r.text = p.get_string("message").value_or("");
    r.yesLabel = "OK";
    r.noLabel = kt::os::localText("Do not show this again", "今後表示しない");
    // Closing the box, or a headless run without an answer, keeps the warning for next time.
    r.defaultAnswer = kt::os::DialogAnswer::Yes;
    const bool hide = kt::os::ask(r) == kt::os::DialogAnswer::No;
    OMpush_ctx(obj, 0, 0, 0);
    // Answered, the box is down before its confirmation is counted.
    p.set("show_dialog", 0);
    if (hide) p.set("hide_flag", 1);
    p.set("ok", warning_int(p, "ok") + 1);
    OMpop_ctx(obj);
    return 1;
}
