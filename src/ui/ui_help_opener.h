// The application's help opener (objects of the type Keltrova.KTmime): opens a help file with the
// desktop's program for its type, or a compiled help file in the viewer registered for it.
#pragma once

#include <string>

#include "platform/om/om.h"
#include "platform/om/omx.h"

// What the opener asks the desktop to do: the file, and whether it acts for the program's main
// window (then the file type's default action) or on its own with the object's verb,
// parameters and folder (each empty when the object has none).
struct UIhelpShellCall {
    bool owner = false;
    std::string verb;
    std::string file;
    std::string parameters;
    std::string directory;
};
// → a result above 32 on success, else the failure's code (2 file not found, 5 access denied,
// 8 out of memory, 31 no program for the file type, ...).
using UIhelpShell = int (*)(const UIhelpShellCall& call);
// Tests put their own; null goes back to the desktop's opener (xdg-open, without a shell).
void UIset_help_shell(UIhelpShell shell);
// The text shown for a failure code of the desktop call.
const char* KTmimeErrorText(int code);
// Shows that text in an error box.
void KTmimeErrorBox(int code);
// Shows a document of the installation (Markdown or plain text) in a read-only window of the
// program's own, so that reading it needs no program of the desktop's; a second call brings
// its window to the front → false after one report naming the file (missing, not a regular
// file, unreadable), or without windows.
bool UIshowDocument(const std::string& path);
// Forgets whether help was opened before and the front-end flag (tests).
void KTmime_reset();

// The object's binding: the object manager makes one per instanced help opener and calls its
// methods through the stubs.
class Keltrova_KTmime : public OMXgroup {
  public:
    explicit Keltrova_KTmime(OMobj_id id);
    void* class_cast(const char* name) override;
    // Opens the help → 1.
    int update(int mask, int seq) override;
    // Takes "fe_hpc" into the front-end flag → 1.
    int update_hpc(int mask, int seq);
};

OMXgroup* Keltrova_KTmime__inst(OMobj_id id);
void Keltrova_KTmime__free(OMXgroup* group);
int Keltrova_KTmime__update__stub(OMXgroup* group, int mask, int seq);
int Keltrova_KTmime__update_hpc__stub(OMXgroup* group, int mask, int seq);
