// The one way the program asks the user something in a message box.
//
// The widget layer installs a handler that shows a real dialog. Without one (no display,
// tests, batch runs) a question is answered at once and never blocks: the caption and text go
// to standard error through ERRprint, followed by the answer, and the answer comes from
//   1. answers scripted by a test (setDialogTestAnswers), one per question, else
//   2. the environment variable KT_DIALOG_ANSWER ("yes", "no", "ok", "cancel", "retry",
//      "abort", "ignore"; case does not matter), else
//   3. the question's default answer.
// An answer that is not one of the question's buttons (or an unknown word) counts as the
// default answer. Scripted answers are used even when a handler is installed, so that tests
// of windowed code never wait for a click.
//
// A question's default answer, unless it names one, is the answer that changes nothing:
// Ok for Ok, No for YesNo, Cancel for every set that has Cancel, Abort for AbortRetryIgnore.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kt::os {

enum class DialogButtons {
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
    YesCancel,
    RetryCancel,
    AbortRetryIgnore
};
enum class DialogIcon { None, Error, Question, Warning, Information };
enum class DialogAnswer { None, Ok, Cancel, Yes, No, Retry, Abort, Ignore };

struct DialogRequest {
    DialogButtons buttons = DialogButtons::Ok;
    DialogIcon icon = DialogIcon::None;
    std::string caption;
    std::string text;
    DialogAnswer defaultAnswer = DialogAnswer::None;  // None: the rule above
    // Labels of the application's own message box; empty: the standard label.
    std::string yesLabel;
    std::string noLabel;
    std::string cancelLabel;
    // What the box shows only when asked to (who reported it); empty: nothing.
    std::string details;
};

using DialogHandler = std::function<DialogAnswer(const DialogRequest&)>;

// Asks the question and returns one of its buttons' answers. A handler that returns None or
// an answer the question does not offer gives the default answer.
DialogAnswer ask(const DialogRequest& request);
DialogAnswer ask(DialogButtons buttons, std::string_view caption, std::string_view text);

// Installs the widget layer's handler; an empty function goes back to answering without one.
void setDialogHandler(DialogHandler handler);

// Makes ERRsync_yesno_dialog go through ask() (a YesNo question whose default is No).
void installDialogService();

// The default answer of a question (its own, or the rule above).
DialogAnswer defaultAnswer(const DialogRequest& request);
// "yes", "no", "ok", ...; "none" for None.
const char* dialogAnswerName(DialogAnswer answer);

// Whether a window can show the user a message: false off-screen ("-offscreen", which the
// program's start-up records with setOffscreen) and where there is no display (DISPLAY and
// WAYLAND_DISPLAY unset or empty). Without one, messages go to standard error.
bool hasMessageWindow();
void setOffscreen(bool offscreen);

// Test hook: the next questions get these answers, in order; an empty list ends the script.
void setDialogTestAnswers(std::vector<DialogAnswer> answers);

// ---- a choice from a list ----

struct ChoiceRequest {
    std::string caption;
    std::string text;
    std::vector<std::string> items;
    int current = -1;  // the item chosen when the dialog opens; -1: none
};
// Shows the list; → the index of the item chosen and confirmed, or -1 when the user cancels.
using ChoiceHandler = std::function<int(const ChoiceRequest&)>;

// Asks for a choice → the item's index, or -1 (cancelled, or nothing to choose). Without a
// handler, answered at once as every question is: the caption, text and answer go to standard
// error, and the answer is the test script's (setChoiceTestAnswers), else the item chosen when
// the dialog opens (the first one when none is) for KT_DIALOG_ANSWER "ok" or "yes", else -1.
int askChoice(const ChoiceRequest& request);
// Installs the widget layer's list dialog; an empty function goes back to answering without one.
void setChoiceHandler(ChoiceHandler handler);
// Test hook: the next choices get these indices, in order (used even with a handler).
void setChoiceTestAnswers(std::vector<int> answers);

// ---- a file to open ----

struct OpenFileRequest {
    std::string caption;
    // The folder the dialog opens in; empty: the process's current folder.
    std::string folder;
    // The types offered, in order, each a description and its patterns separated by ';'
    // ("Anim 1.0 (*.ktf)", "*.ktf"); the first is chosen when the dialog opens.
    std::vector<std::pair<std::string, std::string>> filters;
};
// Shows the dialog → the path of the existing file chosen, or empty when the user cancels.
using OpenFileHandler = std::function<std::string(const OpenFileRequest&)>;

// Asks for a file to open → its path, or empty (cancelled). Without a handler nothing can be
// chosen: the caption and the answer go to standard error as every question's do, and the
// answer is the test script's (setOpenFileTestAnswers), else empty.
std::string askOpenFile(const OpenFileRequest& request);
// Installs the widget layer's file dialog; an empty function goes back to answering without one.
void setOpenFileHandler(OpenFileHandler handler);
// Test hook: the next file questions get these paths, in order (empty: cancel), even with a
// handler.
void setOpenFileTestAnswers(std::vector<std::string> answers);

}  // namespace kt::os

namespace kt::os {

// ---- printing an image ----

struct PrintImageRequest {
    std::string caption;  // what is printed, for the dialog's title and the job's name
    int width = 0;
    int height = 0;
    // width x height pixels of four bytes, alpha, red, green, blue; row 0 is the top row.
    const unsigned char* argb = nullptr;
    // Print on the default printer without asking.
    bool defaultPrinter = false;
    // Print into this file instead, without asking: PostScript for a name ending in ".ps" or
    // ".eps", PDF for ".pdf".
    std::string outputFile;
};
// Shows the print dialog and prints → 1 printed, 0 cancelled or failed (told).
using PrintImageHandler = std::function<int(const PrintImageRequest&)>;

// Prints the image → 1 printed, 0 when the user cancelled or it could not be printed (told
// once, naming the file). A PostScript or PDF file is written here, without the widget layer
// and so without a display; anything else goes to the layer's handler. Without one there is no printer to ask: the
// caption goes to standard error with the answer "cancel", and the result is 0.
int printImage(const PrintImageRequest& request);
// Installs the widget layer's print dialog; an empty function goes back to printing files only.
void setPrintImageHandler(PrintImageHandler handler);

// Writes the image as a one-page PostScript file fitted to an A4 page → true; false after one
// report that names the file. A failed write leaves the file that was there as it was.
bool writeImagePostScript(const PrintImageRequest& request, const std::string& path);
// The same as a one-page PDF file, the pixels compressed.
bool writeImagePdf(const PrintImageRequest& request, const std::string& path);

}  // namespace kt::os
