// A plug-in filter library of the plug-in list's tests: it names itself "Smooth".
#include <cstring>

extern "C" void KTuser_function_name(char* name) {
    std::strcpy(name, "Smooth");
}

extern "C" int KTuser_function() {
    return 1;
}
