// A plug-in filter library of the plug-in list's tests whose name fills its whole buffer of 272
// bytes without a terminator.
#include <cstring>

extern "C" void KTuser_function_name(char* name) {
    std::memset(name, 'L', 272);
}

extern "C" int KTuser_function() {
    return 1;
}
