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

// Gives the shell's client window `view_area` (a window of its client area) the size
// width x height, the panels and bars round it as they are, all of it fitted to the screen; the
// view area follows the shell from then on. Nothing happens when either has no window.
void KTUIsize_shell_for_view(OMobj_id shell, OMobj_id view_area, int width, int height);

// The window style bits of the object ("windowStyle") as Qt's window flags: the caption, the
// system menu and the minimise and maximise boxes; 0 is an overlapped window.
Qt::WindowFlags KTwindow_flags(int style);
