// The platform's event loop run by Qt's: timers, descriptor watches and idle work registered with
// EVadd_select keep working while windows are shown.
#pragma once

// Installs the driver (EVset_driver); EVrun_loop then runs Qt's loop until EVquit.
void UIinstall_loop_driver();
// Takes it out again (the poll loop takes over).
void UIremove_loop_driver();
