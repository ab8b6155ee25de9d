// The controller's user interface: the panels of the main window (method bar, control panel,
// view area), the menu bar with its commands, the file dialogs they open, the relay of the
// modules' error codes to the error display, and the attachment of method modules to the
// viewer and the Methods menu.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/om/om.h"

// Adds the panels, the menus, the file dialogs, the menu method and the error relay to the
// controller's "UI" and "Params". With windows the panels live in the shell
// "Keltrovacontroller.UI.shell" (made before) and share its client area: method bar and control
// panel on the left, the view area over the rest. Without windows there are no panels; the
// menus and dialogs are there and make no windows.
void KTcreate_controller_ui(bool windows);

// Removes the panels of the main window (a window showing scenes of its own needs them not).
void KTcontroller_drop_panels();

// The method of the menu group: runs the command whose "do" is 1 and puts it back to 0 → 1.
int KTcontroller_menu(OMobj_id obj, int mask, int seq);
// The method that follows the recent-file list into the File menu → 1.
int KTcontroller_recent(OMobj_id obj, int mask, int seq);
// The method that hands "Params.params.load_appl_file" to the application-file loader → 1.
int KTcontroller_load_appl(OMobj_id obj, int mask, int seq);
// The method that hands a module's new non-zero error code to the error display → 1.
int KTcontroller_error_relay(OMobj_id obj, int mask, int seq);

// A method module's instancing and deletion: its "obj" joins (leaves) the viewer's
// "method_objs" and its "menu_item" the Methods menu; a part that is missing is left alone → 1.
int KTmethod_attach(OMobj_id obj, int mask, int seq);
int KTmethod_detach(OMobj_id obj, int mask, int seq);
// A method module switched on ("do" 1) whose data set lacks what it "needs" ("has_needed" 0):
// one line through the error path, "<label>: the data set <name> has no <needs> data", and the
// module goes off again → 1.
int KTmethod_check_needs(OMobj_id obj, int mask, int seq);
// A method module switched on or off, or the main window's height changed: the method bar
// lists the methods offered in rows as tall as the window allows, and the control panel stacks
// the frames of the methods that are on, the one switched on last at the top → 1.
int KTmethod_arrange(OMobj_id obj, int mask, int seq);
// Data opened, loaded or removed: the method bar is arranged for them; data that offer no
// method (geometry) have it say so, and what the user can do with them instead.
void KTmethod_bar_follow_data();

// The documents the Help menu offers: the installation's "docs" folder's Markdown files, by
// name, README first.
std::vector<std::string> KTcontroller_help_documents();
// The filters of File > Open data and Add data: every kind the reader catalogue opens, then
// each kind, then every file (description, patterns separated by ';').
std::vector<std::pair<std::string, std::string>> KTcontroller_data_filters();
// File > Save application, asked of the user (file and comment) → true once the session is
// written; false when the user cancelled or the save failed (reported).
bool KTcontroller_save_application();
// The text of Help > About.
std::string KTcontroller_about_text();
