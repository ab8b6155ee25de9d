// Resets of the start-up library's own state, shared by its source files for the test hook.
#pragma once

namespace kt_start {
void reset_start_globals();
void reset_main_loop();
void reset_journal();
}  // namespace kt_start
