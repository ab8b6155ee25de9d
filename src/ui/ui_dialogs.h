// What the widget layer gives the platform to reach the user: message boxes for questions,
// errors and warnings, the yes/no and out-of-memory boxes, the palette handler, and the help
// launcher that opens a help file or a web address in the user's browser.
//
// Where messages go. With windows on a display, every question of the system (kt::os::ask) is
// a modal message box, and every error and warning reported through ERRerror or ERRverror is
// one too (a warning with the warning icon), shown on the main thread once the action that
// made it is over and the main loop runs again: what one action reports (a V text that names
// three missing files) comes in one box with the list. A text already on the screen is not
// shown a second time while it is. A box is placed over the window the user works in. Without windows (no display, or "-offscreen") nothing here is
// installed and the platform's rule stays: one line on standard error per cause.
//
// A run that answers its boxes itself (the tests, a script under a virtual display) sets
// KT_DIALOG_ANSWER: each box is then shown, written to standard error as
// "dialog: <caption>: <text> [<answer>]", and closed with that answer ("yes", "no", "ok", ...;
// the question's default answer for any other word) as soon as it is on the screen.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/om/om.h"
#include "platform/os/dialog_service.h"

class QWidget;

class QMessageBox;
struct GDpalette;

// ---- the platform's handlers ----

// (caption, format, arguments) → 1 for Yes, else 0: a question box with Yes and No.
int UIyesNoDialog(const char* caption, const char* format, va_list ap);
// (format, arguments) → 1 for Retry, else 0: the text, an empty line and "Memory allocation
// failed.", "Retry the last operation, or", "Cancel to save state and exit." in a box captioned
// "Out of Memory" with Retry and Cancel.
int UIoutOfMemoryDialog(const char* format, va_list ap);
// The text of the out-of-memory box for a formatted message.
std::string UIoutOfMemoryText(const std::string& message);
// (window widget, palette): from the window up, the first shell takes the palette to realise;
// a widget that is no window of the layer ends the walk with nothing done.
void UIpaletteHandler(void* window, GDpalette* palette);

// The yes/no and out-of-memory handlers of the platform's error reporting.
void UIinstallDialogHandlers();
// The palette handler (always installed).
void UIinstallPaletteHandler();

// ---- message boxes on the display ----

// The box of a question, made but not shown (the caller owns it).
QMessageBox* UImakeMessageBox(const kt::os::DialogRequest& request);
// Shows the box modally → the answer (None when it could not be shown: not on the main thread,
// or no application).
// The window a box or dialog belongs to (centred over it and kept in front of it): the window
// the user works in, else the main window once it shows; null before any window shows.
QWidget* UIdialogOwner();
kt::os::DialogAnswer UIshowMessageBox(const kt::os::DialogRequest& request);
// Makes the questions of the system and its error reports boxes on the display (see above).
// A choice from a list (kt::os::askChoice on a display): the caption, the text, the items with
// the current one chosen, OK and Cancel; run through UIrunDialog → the index chosen, or -1.
int UIshowChoiceDialog(const kt::os::ChoiceRequest& request);
// The file dialog of the dialog service: an existing file among the request's types, run
// through UIrunDialog → its path, or empty when the user cancels.
std::string UIshowOpenFileDialog(const kt::os::OpenFileRequest& request);
// Called once windows are shown; UIremoveMessageDialogs goes back to the platform's rule.
void UIinstallMessageDialogs();
void UIremoveMessageDialogs();
// The box that an error report (as the error reporting hands it to a receiver: a context line,
// "--- Error detected in: <routine>: ---" or "--- Warning ...", then the text) becomes: the
// context and the text, the routine in the box's details.
kt::os::DialogRequest UIerrorRequest(const char* message);
// The one box of the reports one action made, in the order made: each text a paragraph of its
// own, under the caption and icon of the gravest.
kt::os::DialogRequest UIgatheredErrorRequest(const std::vector<std::string>& messages);
// Shows at once the reports waiting for the end of the action that made them (main thread).
void UIflushErrorReports();

// ---- help ----

// The method of a help object ("trigger", "filename", "use_helppath", "parent") → 1 when a
// launch was tried, else 0. Not off screen; with the instance bit (8) only when "trigger" is set.
int UIlaunchBrowser(OMobj_id obj, int mask, int seq);
// Where a help file name leads: a web address as it stands; an absolute name that exists as
// "file://<name>"; a relative one from the current folder, or with use_helppath along the help
// path ("XP_HELP_PATH", else "XP_HELPPATH": folders, or a web address the name is joined to),
// then as "help/<name>" along the platform path. Empty when nothing is found.
std::string UIhelpLocation(const std::string& filename, bool useHelpPath);
// Whether a location is a web address: "http:", "https:", "file:" or "ftp:" at its start.
bool UIisWebAddress(const std::string& location);
// The program that opens a location (tests put their own): 0 when it was started, else the
// system's error number. The default runs "xdg-open <location>" without a shell.
using UIbrowserOpener = int (*)(const std::string& location);
void UIset_browser_opener(UIbrowserOpener opener);
// Opens a location with the current opener → its result.
int UIopen_location(const std::string& location);
// Forgets the help path read from the environment (tests).
void UIreset_help_path();
