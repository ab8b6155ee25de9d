// The application's own shell: a shell that takes its window style from its object, accepts
// files dropped on it and reports activation.
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"
#include "src/ui/ui_shell.h"

class KTUIshell : public UIshell {
  public:
    int onCreate() override;
    void onDropFiles(const std::vector<std::string>& paths) override;
    void onActivate(int state) override;
};

// Update method → 1 after a refresh; 0 after a creation and when the window object cannot be
// made.
int KTUIshellUpdate(OMobj_id obj, int mask, int seq);
int KTUIshellCreate(OMobj_id obj);
void KTUIshellRefresh(KTUIshell* shell, OMobj_id obj);

// The window style bits of the object ("windowStyle") as Qt's window flags: the caption, the
// system menu and the minimise and maximise boxes; 0 is an overlapped window.
Qt::WindowFlags KTwindow_flags(int style);
