// The registration of the application's own methods (network building, application and
// visualisation-parameter files, process control, recent files, error display, the
// controller's menus and the viewers), one table per area, called in the application's own
// registration step.
#pragma once

// Each → 1 when every entry point of its area was registered.
int KTnetwork_register();
int KTappl_file_register();
int KTshell_parts_register();
int KTcontroller_register();
int KTviewer_register();
