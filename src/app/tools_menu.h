// The Tools menu of the main window: a plug-in filter run on a data set, the view printed, and
// the viewer window's defaults edited, and the small modules without windows of their own added
// to the session (Add module).
#pragma once

#include <string>

#include "platform/om/om.h"

// The V text of the menu's commands, its list "Tools" and the method that runs them, declared
// inside the controller's menu group.
std::string KTtools_menu_text();

// The method of the menu: runs each command whose "do" is 1 → 1.
int KTcontroller_tools(OMobj_id menu, int mask, int seq);
