// A small library of modules written against the legacy module interface, as a user of it
// writes them: a filter that scales an integer input, and a counter with its own private data.
#pragma once

#include <string>
#include <vector>

#include "src/legacy/ziv_module.h"

namespace legacy_test {

// What the modules' procedures saw, in order.
struct Trace {
    std::vector<std::string> calls;
    float last_factor = 0;
    int last_in = 0;
    std::string last_mode;
    int in_changed = -1;
    int factor_changed = -1;
};
Trace& trace();

// "scale value" (a filter): input "in" (integer), output "out" (real), parameters "factor"
// (real 0..10), "offset" (integer -100..100), "mode" (choice "add,multiply") and "enabled"
// (boolean). out = in * factor + offset, or (in + offset) * factor in "multiply" mode.
int scale_value_desc(ZIVmodule*);
// "counter" (data): output "count" (integer); parameters "step" (integer 1..10 on an
// "islider"), "label" (string) and "hold" (boolean). Each run adds step to its private total;
// while "hold" is set, the output is left as it was.
int counter_desc(ZIVmodule*);
// A library function that registers both.
int library_desc(ZIVmodule*);

// The interpreter's bottom context stays current once pushed: tests push theirs above one on
// the standard channels.
void bottom_context();

}  // namespace legacy_test
