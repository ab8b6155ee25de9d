// Resets of the start-up library's own state, shared by its source files for the test hook.
#pragma once

#include <string>
#include <vector>

namespace kt_start {
// The object definition files, in the order they load: those that only declare load when what
// they declare is first looked up, the others now → false when one of those failed.
bool load_definitions(const std::vector<std::string>& files);
// Loads the files not loaded yet.
void load_all_definitions();
void reset_definitions();
void reset_start_globals();
void reset_main_loop();
void reset_journal();
}  // namespace kt_start
