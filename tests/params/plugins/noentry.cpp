// A library of the filter module's tests that names a filter but has no entry point to run.
#include <cstring>

extern "C" void KTuser_function_name(char* name) {
    std::strcpy(name, "No entry");
}
