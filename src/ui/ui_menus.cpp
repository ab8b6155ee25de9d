/*
 * Builds Qt menu bars and pull-downs from command-list objects and keeps items and objects in
 * step. UIcreateMenu walks a list recursively, takes an id from one process-wide table for a
 * command or option, stores it in both the action and the object's "id", and connects the action
 * to UImenuDispatchCommand. A choice travels from id to record to object, where "do" and "set" are
 * written; changes on the object side come back through the update methods, which find the action
 * by "id". UImenuInstall and UImenuRelease tie a bar and its accelerators to a shell. Records must
 * be freed while the actions still exist, because the ids are read from them.
 */
#include "src/ui/ui_menus.h"

#include <QAction>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/base/err.h"
#include "platform/start/start.h"
#include "src/ui/ui_access.h"
#include "src/ui/ui_shell.h"
#include "src/ui/ui_window.h"

namespace kt::ui::menus {

// Id → record. A map rather than buckets: lookups only ever need the one record of an id, and
// an id is never given to two items.
std::unordered_map<int, UImenuItemRec>& table() {
    static std::unordered_map<int, UImenuItemRec> t;
    return t;
}
// The id tried first by the next UImenuAddItem. It stays on the id last handed out, so the next
// call finds that one taken and steps on, or gives it out again if it was freed meanwhile.
int g_counter = UI_MENU_FIRST_ID;

// Wraps at the end of the range: 0x7FFE is followed by 0x7FFF, and 0x7FFF by 4096.
int next_id(int id) {
    return id >= UI_MENU_LAST_ID ? UI_MENU_FIRST_ID : id + 1;
}

// The accelerator entries of every shell with a menu.
std::map<const UIshell*, std::vector<UIaccelEntry>>& shell_accels() {
    // Keyed by the shell's address, so an entry has to be erased before its shell is destroyed:
    // another shell at the same address would find it.
    static std::map<const UIshell*, std::vector<UIaccelEntry>> m;
    return m;
}

// Copies a string member and frees the buffer it was handed. `ok` tells a member that holds an
// empty string from one that could not be read, as both return "".
std::string str_of(OMobj_id obj, const char* name, bool* ok) {
    char* text = nullptr;
    *ok = UIgetNameStrVal(obj, name, &text, 0) == 1 && text;
    std::string out = *ok ? text : "";
    std::free(text);
    return out;
}

std::string name_of(OMobj_id obj) {
    const char* n = OMret_obj_name(obj);
    return n ? n : "";
}

// "set"/"do" of an item, looked up for writing (mode 0).
bool read_int0(OMobj_id obj, const char* name, int* v) {
    OMobj_id sub = OMfind_subobj(obj, OMstr_to_name(name), 0);
    return !OMis_null_obj(sub) && OMget_int_val(sub, v) == 1;
}

// Writes inside a context pushed on the object with the given state mode; push and pop have to
// stay paired around the write. The radio code passes 4 for "do" and 1 for "set".
void write_int_in_ctx(OMobj_id obj, const char* name, int value, int state_mode) {
    OMpush_ctx(obj, state_mode, 0, 0);
    OMset_int_val(OMfind_subobj(obj, OMstr_to_name(name), 0), value);
    OMpop_ctx(obj);
}

// The actions of a menu or menu bar, by position.
QList<QAction*> actions_of(QWidget* menu) {
    return menu ? menu->actions() : QList<QAction*>{};
}

// 0 means that the action is no menu item: a separator or the title of a pull-down carries no
// data, so toInt fails. No real id is 0, since ids start at 4096.
int id_of(const QAction* a) {
    bool ok = false;
    const int id = a ? a->data().toInt(&ok) : 0;
    return ok ? id : 0;
}

// Clears the other items of a radio group: "do" of commands or "set" of options that read
// non-zero is written 0, and every other item is unchecked.
void clear_radio_siblings(const UImenuItemRec& chosen, bool chosen_is_cmd) {
    for (QAction* a : actions_of(chosen.menu)) {
        const int id = id_of(a);
        if (id == 0 || id == chosen.id) continue;
        UImenuItemRec* other = UImenuFindItem(id);
        if (!other) continue;
        const char* name = chosen_is_cmd ? "do" : "set";
        int v = 0;
        // Members that already read 0 are not written again; the check mark below is cleared in
        // either case.
        if (read_int0(other->object, name, &v) && v != 0)
            write_int_in_ctx(other->object, name, 0, chosen_is_cmd ? 4 : 1);
        if (other->action) other->action->setChecked(false);
    }
}

struct Templates {
    OMobj_id cmd_list, option, cmd, separator;
};

// A template among the definitions, at the top or in the widget layer's library.
OMobj_id find_template(const char* name) {
    // Tries the plain name first and then the library path, for example "UIcmd" and then
    // "UI.UIcmd".
    OMobj_id t = OMfind_subobj(OMtempl_obj, OMstr_to_name(name), 0);
    if (OMis_null_obj(t)) t = OMfind_str_subobj(OMtempl_obj, (std::string("UI.") + name).c_str(), 0);
    return t;
}

Templates templates() {
    return {find_template("UIcmdList"), find_template("UIoption"), find_template("UIcmd"),
            find_template("UImenuSeparator")};
}

// A null template matches nothing, so an entry whose template was not found ends in the report of
// illegal elements in UIcreateMenu.
bool is_kind(OMobj_id obj, OMobj_id templ) {
    return !OMis_null_obj(templ) && OMmatch_obj(obj, templ, 0x21) == 1;
}

struct KeyName {
    const char* name;
    int vk;
    int qt;
};

// Windows virtual-key codes of the named keys, with the Qt key each stands for.
constexpr int kKeypad = Qt::KeypadModifier;
// Read in both directions: key_code searches by name, UIaccelQtKey by code, and the first match
// wins. Rows that share a code therefore need the same Qt key, as Prior and Page_Up or Linefeed
// and Return have. Names are compared with case.
const KeyName kKeyTable[] = {
    {"Insert", 0x2D, Qt::Key_Insert},
    {"Delete", 0x2E, Qt::Key_Delete},
    {"Home", 0x24, Qt::Key_Home},
    {"End", 0x23, Qt::Key_End},
    {"Prior", 0x21, Qt::Key_PageUp},
    {"Page_Up", 0x21, Qt::Key_PageUp},
    {"Next", 0x22, Qt::Key_PageDown},
    {"Page_Down", 0x22, Qt::Key_PageDown},
    {"Left", 0x25, Qt::Key_Left},
    {"Up", 0x26, Qt::Key_Up},
    {"Right", 0x27, Qt::Key_Right},
    {"Down", 0x28, Qt::Key_Down},
    {"Escape", 0x1B, Qt::Key_Escape},
    {"BackSpace", 0x08, Qt::Key_Backspace},
    {"Tab", 0x09, Qt::Key_Tab},
    {"Linefeed", 0x0D, Qt::Key_Return},
    {"Return", 0x0D, Qt::Key_Return},
    {"space", 0x20, Qt::Key_Space},
    {"Help", 0x2F, Qt::Key_Help},
    {"Cancel", 0x03, Qt::Key_Cancel},
    {"Clear", 0x0C, Qt::Key_Clear},
    {"Menu", 0x12, Qt::Key_Alt},
    {"Pause", 0x13, Qt::Key_Pause},
    {"Select", 0x29, Qt::Key_Select},
    {"Print", 0x2A, Qt::Key_Print},
    {"Execute", 0x2B, Qt::Key_Execute},
    {"KP_Multiply", 0x6A, Qt::Key_Asterisk | kKeypad},
    {"KP_Add", 0x6B, Qt::Key_Plus | kKeypad},
    {"KP_Separator", 0x6C, Qt::Key_Comma | kKeypad},
    {"KP_Subtract", 0x6D, Qt::Key_Minus | kKeypad},
    {"KP_Decimal", 0x6E, Qt::Key_Period | kKeypad},
    {"KP_Divide", 0x6F, Qt::Key_Slash | kKeypad},
    {"L10", 0x70 + 19, Qt::Key_F20},
};

// F1 to F24 follow one another from here, so F5 is 0x70 + 4 = 0x74.
constexpr int kVkF1 = 0x70;
constexpr int kVkNumpad0 = 0x60;

// The virtual-key code of a key name, or 0 for an unknown one.
int key_code(const std::string& n) {
    // A single character is its own code, but just for capitals and digits; a small letter gives 0
    // and so an invalid accelerator. Being tested first, "F", "L" and "R" are plain letters here.
    if (n.size() == 1) {
        const char c = n[0];
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? c : 0;
    }
    // Reads the rest of the name as a number of one or two digits without a leading zero: "F12"
    // gives 12, while "F05" and "F123" give 0. As the ranges asked for start at 1, 0 is free to
    // mean failure.
    auto number = [&](size_t from, int lo, int hi) {
        if (from >= n.size() || n[from] == '0') return 0;
        int v = 0;
        for (size_t i = from; i < n.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(n[i])) || i - from >= 2) return 0;
            v = v * 10 + (n[i] - '0');
        }
        return v >= lo && v <= hi ? v : 0;
    };
    if (n[0] == 'F') {
        if (const int f = number(1, 1, 24)) return kVkF1 + f - 1;
        return 0;
    }
    // L1 to L9 are F11 to F19 and R1 to R4 are F21 to F24. The length test lets longer names such
    // as "Left", "Return" and "L10" through to the table.
    if (n[0] == 'L' && n.size() == 2) {
        if (const int l = number(1, 1, 9)) return kVkF1 + 10 + l - 1;
        return 0;
    }
    if (n[0] == 'R' && n.size() == 2) {
        if (const int r = number(1, 1, 4)) return kVkF1 + 20 + r - 1;
        return 0;
    }
    // Keypad digits: "KP_3" gives 0x63. The other keypad names are longer and are found in the
    // table.
    if (n.size() == 4 && n.compare(0, 3, "KP_") == 0 && std::isdigit(static_cast<unsigned char>(n[3])))
        return kVkNumpad0 + (n[3] - '0');
    for (const KeyName& k : kKeyTable)
        if (n == k.name) return k.vk;
    return 0;
}

}  // namespace kt::ui::menus

using namespace kt::ui::menus;

// ---- the id table ----

int UImenuAddItem(OMobj_id object, int kind, QWidget* menu, QAction* action) {
    auto& t = table();
    const int start = g_counter;
    // Steps over taken ids. Coming back to the starting id means that all 28672 are in use (4096
    // to 32767); the counter is then where it was and nothing is recorded.
    while (t.count(g_counter)) {
        g_counter = next_id(g_counter);
        if (g_counter == start) {
            std::printf("[UImenuBumpMenuIdNum]: Out of Menu Id's.\n");
            std::fflush(stdout);
            return 0;
        }
    }
    t[g_counter] = UImenuItemRec{object, g_counter, kind, menu, action};
    return g_counter;
}

// The pointer survives the adding of other items but not the removal of this id. Code that writes
// to objects, which may rebuild menus, therefore copies the record or looks it up again.
UImenuItemRec* UImenuFindItem(int id) {
    auto& t = table();
    auto it = t.find(id);
    return it == t.end() ? nullptr : &it->second;
}

void UImenuRemoveItem(int id) {
    table().erase(id);
}

void UImenuFreeItems(QWidget* menu) {
    for (QAction* a : actions_of(menu)) {
        // The pull-down's own records go first, while its actions can still be listed. The title
        // action has no id, so nothing else is to be removed for it.
        if (QMenu* sub = a->menu()) {
            UImenuFreeItems(sub);
            sub->deleteLater();
            continue;
        }
        if (const int id = id_of(a)) {
            UImenuItemRec* rec = UImenuFindItem(id);
            // An id may have been freed and handed to another item since this action got it;
            // comparing the action keeps that item's record in the table.
            if (rec && rec->action == a) UImenuRemoveItem(id);
        }
    }
}

// Deletes at once, and with the menu its actions and pull-downs, hence the records are freed
// before. While an item of the menu is being handled, deleteLater is needed instead, as in
// UImenuInstall.
void UImenuDestroy(QWidget* menu) {
    if (!menu) return;
    UImenuFreeItems(menu);
    delete menu;
}

int UImenuItemCount() {
    return static_cast<int>(table().size());
}
int UImenuIdCounter() {
    return g_counter;
}
// An id out of range becomes the first one. UImenuAddItem relies on this: on a full table its
// search ends when the counter meets its start again, and a start outside the range would not come
// round.
void UImenuSetIdCounter(int id) {
    g_counter = id < UI_MENU_FIRST_ID || id > UI_MENU_LAST_ID ? UI_MENU_FIRST_ID : id;
}

// ---- accelerators ----

bool UIparseAccelerator(const char* text, int* flags, int* key) {
    if (!text) return false;
    int f = UI_ACCEL_VIRTKEY;
    const char* p = text;
    auto skip_ws = [&] {
        while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    };
    // Modifiers may come in any order, with or without blanks between them, and a repeated one
    // changes nothing. "CtrlShift<Key>F5" collects 0x01 | 0x08 | 0x04 = 0x0D and then the key
    // 0x74.
    for (;;) {
        skip_ws();
        if (std::strncmp(p, "Alt", 3) == 0) {
            f |= UI_ACCEL_ALT;
            p += 3;
        } else if (std::strncmp(p, "Ctrl", 4) == 0) {
            f |= UI_ACCEL_CONTROL;
            p += 4;
        } else if (std::strncmp(p, "Shift", 5) == 0) {
            f |= UI_ACCEL_SHIFT;
            p += 5;
        } else {
            break;
        }
    }
    // The loop stops at the first text that is no modifier, so an unknown or misspelt modifier is
    // refused here.
    if (std::strncmp(p, "<Key>", 5) != 0) return false;
    p += 5;
    skip_ws();
    // The key name ends at the first blank; what follows is ignored.
    const char* end = p;
    while (*end && !std::isspace(static_cast<unsigned char>(*end))) ++end;
    const std::string name(p, end);
    if (name.empty()) return false;
    const int code = key_code(name);
    if (code == 0) return false;
    // The outputs are written on success alone, and either may be null.
    if (flags) *flags = f;
    if (key) *key = code;
    return true;
}

int UIaccelQtKey(int flags, int key) {
    // Turns a virtual-key code back into Qt's key: letters, digits, function keys and keypad
    // digits by arithmetic, the rest by the table. Flags 0x0D with key 0x74 give Key_F1 + 4, which
    // is F5, with Ctrl and Shift.
    int qt = 0;
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) {
        qt = key;  // Qt's letter and digit keys are their characters
    } else if (key >= kVkF1 && key < kVkF1 + 24) {
        qt = Qt::Key_F1 + (key - kVkF1);
    } else if (key >= kVkNumpad0 && key <= kVkNumpad0 + 9) {
        // The keypad modifier keeps these apart from the digits of the main row.
        qt = (Qt::Key_0 + (key - kVkNumpad0)) | kKeypad;
    } else {
        for (const KeyName& k : kKeyTable)
            if (k.vk == key) {
                qt = k.qt;
                break;
            }
    }
    // Checked before the modifiers are added; otherwise an unknown key would come back as a
    // non-zero value made of modifiers alone.
    if (qt == 0) return 0;
    if (flags & UI_ACCEL_CONTROL) qt |= Qt::ControlModifier;
    if (flags & UI_ACCEL_SHIFT) qt |= Qt::ShiftModifier;
    if (flags & UI_ACCEL_ALT) qt |= Qt::AltModifier;
    return qt;
}

void UIprocessMenuAccelerator(OMobj_id item, int id, std::string& label,
                              std::vector<UIaccelEntry>& accels) {
    bool ok_a = false, ok_t = false;
    const std::string accel = str_of(item, "accelerator", &ok_a);
    const std::string text = str_of(item, "acceleratorText", &ok_t);
    // Both members must be readable. An item lacking either has no accelerator, and that is not
    // reported.
    if (!ok_a || !ok_t) return;
    int flags = 0, key = 0;
    if (!UIparseAccelerator(accel.c_str(), &flags, &key)) {
        ERRverror("UIprocessMenuAccelerator", ERR_ERROR,
                  "Invalid accelerator string \"%s\" for UImenuItem object %s\n", accel.c_str(),
                  name_of(item).c_str());
        return;
    }
    accels.push_back(UIaccelEntry{flags, key, id});
    // Qt's menus show what follows a tab in the shortcut column. UIcreateMenu also takes the
    // longer label as the sign that an entry was appended, so the label must stay untouched on
    // every failure path.
    label += '\t';
    label += text;
}

// ---- menus ----

QWidget* UIcreateMenu(OMobj_id list, int flags, std::vector<UIaccelEntry>& accels) {
    const Templates t = templates();
    if (!is_kind(list, t.cmd_list)) {
        std::printf("[UIcreateMenu]: Expected an UIcmdList.\n");
        std::fflush(stdout);
        return nullptr;
    }
    const bool pulldown = (flags & UI_MENU_PULLDOWN) != 0;
    // Created without a parent: the caller owns the result. For a nested list, the enclosing call
    // hands it to its own menu.
    QWidget* menu = pulldown ? static_cast<QWidget*>(new QMenu) : new QMenuBar;
    int dims = 0;
    if (UIgetNameIntVal(list, "dims", &dims) != 1) dims = 0;
    const OMobj_id entries = OMfind_subobj(list, OMstr_to_name("cmdList"), 1);
    // Applies to the items of this list; a nested list takes the bit from its own "radioBehavior".
    const int radio_bit = flags & UI_MENU_RADIO;
    auto add_action = [&](const std::string& label) {
        auto* a = new QAction(QString::fromStdString(label), menu);
        menu->addAction(a);
        return a;
    };
    auto illegal = [&](const char* inside) {
        std::printf("%s", pulldown ? inside : "[UIcreateMenu]: Illegal Object in Top Level Menu.\n");
        std::fflush(stdout);
    };
    for (int i = 0; i < dims && !OMis_null_obj(entries); ++i) {
        OMobj_id ref = OMnull_obj, entry = OMnull_obj;
        // The array holds references, so each element is followed to the entry itself; one that
        // cannot be followed is skipped.
        if (OMget_array_val(entries, i, &ref, 1) != 1 || OMget_obj_val(ref, &entry) != 1 ||
            OMis_null_obj(entry))
            continue;
        int visible = 1;
        // An invisible entry is left out altogether, with no id or accelerator. An unreadable
        // "visible" counts as visible.
        if (UIgetNameIntVal(entry, "visible", &visible) == 1 && visible == 0) continue;
        bool ok = false;
        std::string label = str_of(entry, "label", &ok);
        if (!ok) label = name_of(entry);

        if (is_kind(entry, t.cmd_list)) {
            int radio = 0;
            const int bit = UIgetNameIntVal(entry, "radioBehavior", &radio) == 1 && radio ? UI_MENU_RADIO : 0;
            // The pull-down flag makes the result a QMenu, which the cast relies on. Accelerators
            // of nested lists go into the same vector. An empty or unbuildable list gives null,
            // and an empty pull-down takes its place so that the title still appears.
            auto* sub = static_cast<QMenu*>(UIcreateMenu(entry, UI_MENU_PULLDOWN | bit, accels));
            if (!sub) sub = new QMenu;
            // Owned by the menu that holds it (it stays a pop-up).
            sub->setParent(menu, sub->windowFlags());
            sub->setTitle(QString::fromStdString(label));
            QAction* a = sub->menuAction();
            menu->addAction(a);
        } else if (is_kind(entry, t.option) || is_kind(entry, t.cmd)) {
            // Option is tested first, so an entry that matches both templates is an option.
            const bool option = is_kind(entry, t.option);
            QAction* a = add_action(label);
            const int id = UImenuAddItem(entry, (option ? UI_MENU_OPTION : UI_MENU_CMD) | radio_bit,
                                         menu, a);
            if (id == 0) {
                // No id left: an item that could not be told from another is left out.
                menu->removeAction(a);
                delete a;
                continue;
            }
            // The id in the action's data is what id_of reads, and with it the radio handling and
            // UImenuFreeItems.
            a->setData(id);
            const size_t plain = label.size();
            UIprocessMenuAccelerator(entry, id, label, accels);
            // At least the tab was added if the accelerator was accepted, even with an empty text,
            // and then the last entry belongs to this item.
            if (label.size() != plain) {
                a->setText(QString::fromStdString(label));
                const UIaccelEntry& e = accels.back();
                if (const int qt = UIaccelQtKey(e.flags, e.key)) {
                    a->setShortcut(QKeySequence(qt));
                    a->setShortcutContext(Qt::WindowShortcut);
                }
            }
            bool has_msg = false;
            const std::string msg = str_of(entry, "message", &has_msg);
            if (has_msg) a->setStatusTip(QString::fromStdString(msg));
            // Stores the id in the object, where record_of reads it to get from an object back to
            // its action.
            OMpush_ctx(entry, 4, 0, 0);
            OMset_int_val(OMfind_subobj(entry, OMstr_to_name("id"), 0), id);
            OMpop_ctx(entry);
            int active = 1;
            // An unreadable "active" leaves the item enabled.
            const bool active_read = UIgetNameIntVal(entry, "active", &active) == 1;
            if (option) {
                a->setCheckable(true);
                int set = 0;
                a->setChecked(UIgetNameIntVal(entry, "set", &set) == 1 && set != 0);
                a->setEnabled(!active_read || active == 1);
            } else {
                a->setEnabled(!active_read || active != 0);
            }
            // The lambda holds the id rather than a record, so a record removed meanwhile just
            // makes the dispatch do nothing. Qt emits triggered for the user's choice but not for
            // setChecked, so the update methods can set the mark without starting a dispatch.
            QObject::connect(a, &QAction::triggered, a, [id] { UImenuDispatchCommand(id); });
        } else if (is_kind(entry, t.separator)) {
            if (pulldown) {
                static_cast<QMenu*>(menu)->addSeparator();
            } else {
                // The empty text is not printed: this branch is reached for a bar alone, where the
                // lambda prints its own message.
                illegal("");
            }
        } else {
            illegal("[UIcreateMenu]: Menu element not UIcmdList, UIcmd, UImenuSeparator nor "
                    "UIoption.\n");
        }
    }
    // A menu without a single action, such as one whose entries are all invisible, is dropped and
    // reported as null.
    if (menu->actions().isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

int UImenuDispatchCommand(int id) {
    UImenuItemRec* rec = UImenuFindItem(id);
    if (!rec) return 1;
    const UImenuItemRec item = *rec;  // the writes below may rebuild menus
    OMpush_ctx(item.object, 1, 0, 0);
    // Strips the radio bit, leaving command or option.
    const int k = item.kind & 0xF;
    int old_set = 0;
    bool set_read = false;
    int new_set = 0;
    if (k == UI_MENU_OPTION) {
        set_read = read_int0(item.object, "set", &old_set);
        // Choosing an option toggles it: 0, a negative or an unreadable "set" becomes 1, and a
        // positive one becomes 0.
        new_set = !set_read || old_set <= 0 ? 1 : 0;
    }
    if (item.kind & UI_MENU_RADIO) {
        // The siblings are cleared before the chosen item is written. The new value is forced to
        // 1, so choosing a radio option that is already set does not switch it off.
        clear_radio_siblings(item, k == UI_MENU_CMD);
        new_set = 1;
    }
    const bool journal = OMget_journal_style(0) > 0 || OMget_journal_control(0) > 0;
    // The mode chosen from the journal settings covers just the write of "do"; it is put back to 1
    // before "set" is written.
    OMset_state_mode(journal ? 1 : 4);
    UIsetNameIntVal(item.object, "do", 1);
    OMset_state_mode(1);
    if (k == UI_MENU_OPTION) {
        if (!set_read || new_set != old_set)
            OMset_int_val(OMfind_subobj(item.object, OMstr_to_name("set"), 0), new_set);
        // Looked up again, as the writes above may have removed the record. The mark is set even
        // when "set" did not change, because Qt has already toggled the action on the click.
        if (UImenuItemRec* now = UImenuFindItem(id); now && now->action)
            now->action->setChecked(new_set == 1);
    }
    OMpop_ctx(item.object);
    return 1;
}

void UImenuInstall(UIshell* shell, OMobj_id list) {
    if (!shell) return;
    auto& all = shell_accels();
    // The old entries go first, so a shell whose new menu has no accelerators, or no menu, is left
    // without any.
    all.erase(shell);
    std::vector<UIaccelEntry> accels;
    QWidget* built = OMis_null_obj(list) ? nullptr : UIcreateMenu(list, 0, accels);
    auto* bar = qobject_cast<QMenuBar*>(built);
    if (built && !bar) {
        delete built;
        built = nullptr;
    }
    if (!accels.empty()) all[shell] = std::move(accels);
    QMenuBar* old = shell->menu;
    QMainWindow* frame = shell->frame();
    // The old ids stay taken while the new menu is built, so no new item reuses them.
    if (frame) {
        if (old && frame->menuWidget() == old) frame->setMenuWidget(nullptr);
        if (bar) {
            frame->setMenuBar(bar);
            // Given to a window already on the screen, the bar would show only once the event
            // loop comes round to it: a layout made meanwhile (the shell's, or the sizing of its
            // client area) would leave its rows to the client area, which then lost them later
            // or not, as the events fell. It takes its room now.
            if (frame->isVisible()) bar->show();
        }
    }
    shell->menu = bar;
    if (old) {
        // Needs the old bar's actions, so it comes before the bar is destroyed. The new items have
        // other ids and are not touched.
        UImenuFreeItems(old);
        old->setParent(nullptr);
        old->deleteLater();  // its item may be the one whose choice led here
    }
}

void UImenuRelease(UIshell* shell) {
    if (!shell) return;
    shell_accels().erase(shell);
    QMenuBar* old = shell->menu;
    shell->menu = nullptr;
    if (!old) return;
    // The frame is changed just when it still holds this bar; another menu widget is left in
    // place.
    if (QMainWindow* frame = shell->frame(); frame && frame->menuWidget() == old)
        frame->setMenuWidget(nullptr);
    UImenuFreeItems(old);
    old->setParent(nullptr);
    old->deleteLater();  // a chosen item may be taking its shell down
}

// The reference into the map holds until the shell's menu is next installed or released; shells
// without entries share one empty vector.
const std::vector<UIaccelEntry>& UImenuAccelerators(const UIshell* shell) {
    static const std::vector<UIaccelEntry> none;
    auto& all = shell_accels();
    auto it = all.find(shell);
    return it == all.end() ? none : it->second;
}

// ---- methods ----

namespace kt::ui::menus {

// UImenuFreeItems does not clear the object's "id", so an id without a record is an ordinary case
// and gives null, as does a record without an action.
UImenuItemRec* record_of(OMobj_id obj) {
    int id = 0;
    if (UIgetNameIntVal(obj, "id", &id) != 1) return nullptr;
    UImenuItemRec* rec = UImenuFindItem(id);
    return rec && rec->action ? rec : nullptr;
}

}  // namespace kt::ui::menus

int UIcmdUpdate(OMobj_id obj, int, int) {
    UImenuItemRec* rec = record_of(obj);
    if (!rec) return 1;
    int active = 1;
    rec->action->setEnabled(UIgetNameIntVal(obj, "active", &active) != 1 || active > 0);
    return 1;
}

int UIcmdDelete(OMobj_id, int, int) {
    return 1;
}

int UIoptionUpdate(OMobj_id obj, int, int) {
    int set = 0, active = 1;
    // An unreadable "set" counts as off and an unreadable "active" as enabled.
    if (UIgetNameIntVal(obj, "set", &set) != 1) set = 0;
    if (UIgetNameIntVal(obj, "active", &active) != 1) active = 1;
    UImenuItemRec* rec = record_of(obj);
    if (!rec) return 1;
    rec->action->setEnabled(active != 0);
    if (set == 0) {
        rec->action->setChecked(false);
        return 1;
    }
    rec->action->setChecked(true);
    // Setting one option of a radio group clears "set" and the mark of the others. Clearing one
    // selects no other in its place.
    if (rec->kind & UI_MENU_RADIO) {
        // A copy, since writing "set" of a sibling may rebuild the menu and remove the record.
        const UImenuItemRec item = *rec;
        for (QAction* a : actions_of(item.menu)) {
            const int id = id_of(a);
            if (id == 0 || id == item.id) continue;
            UImenuItemRec* other = UImenuFindItem(id);
            if (!other) continue;
            int v = 0;
            if (read_int0(other->object, "set", &v) && v != 0)
                write_int_in_ctx(other->object, "set", 0, 1);
            // The write may have removed this record, so the earlier pointer is not used again.
            if ((other = UImenuFindItem(id)) && other->action) other->action->setChecked(false);
        }
    }
    return 1;
}

int UIradioListUpdate(OMobj_id obj, int, int) {
    if (UIoffscreenMode) return 0;
    const OMobj_id list = OMfind_subobj(obj, OMstr_to_name("cmdList"), 0);
    const OMobj_id upd = OMfind_subobj(obj, OMstr_to_name("update"), 1);
    // Without an "update" member the reference is -1, below any sequence number from 0 up, so the
    // list counts as changed.
    const int ref = OMis_null_obj(upd) ? -1 : OMget_obj_seq(upd, OMnull_obj, 3);
    if (OMis_null_obj(list) || OMget_obj_seq(list, OMnull_obj, 3) <= ref) return 1;
    int n = 0;
    if (OMget_array_size(list, &n) != 1) n = 0;
    // The first entry with a non-zero "set" wins: values 0, 0, 1, 1 give "selectedItem" 2 and the
    // third entry as "selectedCmd". With none set, both members keep what they had.
    for (int i = 0; i < n; ++i) {
        OMobj_id ref_i = OMnull_obj, entry = OMnull_obj;
        if (OMget_array_val(list, i, &ref_i, 0) != 1 || OMget_obj_val(ref_i, &entry) != 1) continue;
        int set = 0;
        if (UIgetNameIntVal(entry, "set", &set) != 1 || set == 0) continue;
        OMpush_ctx(obj, 1, 0, 0);
        OMset_int_val(OMfind_subobj(obj, OMstr_to_name("selectedItem"), 0), i);
        OMset_state_mode(4);
        OMset_obj_val(OMfind_subobj(obj, OMstr_to_name("selectedCmd"), 0), entry, 0);
        OMset_state_mode(1);
        OMpop_ctx(obj);
        return 1;
    }
    return 1;
}
