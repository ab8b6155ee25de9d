// Menu bars of shells built from command lists (UIcmdList of UIcmd, UIoption, UImenuSeparator
// and nested lists), the process-wide table of menu command ids, accelerators and the methods
// that keep menu items in step with their objects.
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"

class QAction;
class QWidget;
class UIshell;

// Kinds of menu items: the low four bits; the radio bit marks an item of a radio group.
constexpr int UI_MENU_CMD = 1;
constexpr int UI_MENU_OPTION = 2;
constexpr int UI_MENU_RADIO = 0x10;
// UIcreateMenu flags: building a pull-down (below the bar), and a radio group's list.
constexpr int UI_MENU_PULLDOWN = 0x20;

// Ids run from the first to the last and then wrap.
constexpr int UI_MENU_FIRST_ID = 4096;
constexpr int UI_MENU_LAST_ID = 0x7FFF;

struct UImenuItemRec {
    OMobj_id object = OMnull_obj;
    int id = 0;
    int kind = 0;
    QWidget* menu = nullptr;    // the QMenu or QMenuBar holding the item
    QAction* action = nullptr;  // the item itself
};

// One accepted accelerator: flags (virtual key 1, Shift 4, Ctrl 8, Alt 0x10), the virtual-key
// code and the menu command id it runs.
struct UIaccelEntry {
    int flags = 0;
    int key = 0;
    int cmd = 0;
};

constexpr int UI_ACCEL_VIRTKEY = 0x01;
constexpr int UI_ACCEL_SHIFT = 0x04;
constexpr int UI_ACCEL_CONTROL = 0x08;
constexpr int UI_ACCEL_ALT = 0x10;

// ---- the id table ----

// Hands out the next free id for the item and records it → the id, or 0 when every id is taken
// (the item then gets none: two items never share an id).
int UImenuAddItem(OMobj_id object, int kind, QWidget* menu, QAction* action = nullptr);
// The record of an id, or null.
UImenuItemRec* UImenuFindItem(int id);
void UImenuRemoveItem(int id);
// Removes the records of a menu's items and of its pull-downs' items, destroying the pull-downs.
void UImenuFreeItems(QWidget* menu);
// Frees a menu's items and destroys the menu.
void UImenuDestroy(QWidget* menu);
// Number of ids in use; and, for tests, the counter and a way to set it.
int UImenuItemCount();
int UImenuIdCounter();
void UImenuSetIdCounter(int id);

// ---- accelerators ----

// Parses an accelerator string ("Ctrl<Key>O", "CtrlShift<Key>F5", "<Key>KP_3") → true with the
// flags and the virtual-key code, false for a malformed string.
bool UIparseAccelerator(const char* text, int* flags, int* key);
// The Qt key sequence of parsed flags and key (empty for an unknown key).
int UIaccelQtKey(int flags, int key);
// Reads the item's "accelerator" and "acceleratorText": a valid accelerator is appended to the
// entries and its text to the label after a tab; an invalid one is reported and left out.
void UIprocessMenuAccelerator(OMobj_id item, int id, std::string& label,
                              std::vector<UIaccelEntry>& accels);

// ---- menus ----

// Builds the menu of a command list → a QMenuBar (flags without UI_MENU_PULLDOWN) or a QMenu,
// or null when nothing was built. Accepted accelerators are appended to `accels`.
QWidget* UIcreateMenu(OMobj_id list, int flags, std::vector<UIaccelEntry>& accels);
// Runs the choice of a menu item → 1 (also for ids that are not menu items).
int UImenuDispatchCommand(int id);
// A shell's menu installation from a command list (the null id removes the menu), and its release.
void UImenuInstall(UIshell* shell, OMobj_id list);
void UImenuRelease(UIshell* shell);
// The accelerator entries of a shell's installed menu (empty without).
const std::vector<UIaccelEntry>& UImenuAccelerators(const UIshell* shell);

// Methods of the menu objects (object id, event mask, sequence number).
int UIcmdUpdate(OMobj_id obj, int mask, int seq);
int UIcmdDelete(OMobj_id obj, int mask, int seq);
int UIoptionUpdate(OMobj_id obj, int mask, int seq);
int UIradioListUpdate(OMobj_id obj, int mask, int seq);
