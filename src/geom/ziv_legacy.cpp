/*
 * Translates type words and codes, hands out identifiers and turns printf-style messages into
 * ERRerror reports. The name given to ZIVset_running_module_name is shared state: ZIVnext_id takes
 * its number from it, and the level reporters pass it along with their text. Those reporters
 * format first and then go through ZIVmessage, which formats once more and reports.
 */
#include "src/geom/ziv_legacy.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/err.h"

namespace {

// Whether a module runs, and its name.
bool g_running = false;
// The string is built on first use, so it exists even when a caller runs during static
// initialization.
std::string& running_name() {
    static std::string name;
    return name;
}

// Messages are cut to this many characters, terminator included.
constexpr int kMessageRoom = 1024;

const char* report_level(const char* format, va_list ap) {
    char text[kMessageRoom];
    std::vsnprintf(text, sizeof text, format, ap);
    return ZIVmessage(nullptr, 3, ZIVrunning_module_name(), "Module Compute Routine", nullptr, "%s",
                      text);
}

}  // namespace

int ZIVtype_code(const char* word) {
    if (!word) return -1;
    static const struct {
        const char* word;
        int code;
    } kWords[] = {{"real", ZIV_FLOAT},     {"float", ZIV_FLOAT},   {"char", ZIV_BYTE},
                  {"byte", ZIV_BYTE},      {"int", ZIV_INT},       {"integer", ZIV_INT},
                  {"double", ZIV_DOUBLE},  {"real*8", ZIV_DOUBLE}, {"short", ZIV_SHORT},
                  {"integer*2", ZIV_SHORT}};
    for (const auto& w : kWords)
        if (std::strcmp(word, w.word) == 0) return w.code;
    return -1;
}

int ZIVtypesize(int code) {
    switch (code) {
        case ZIV_BYTE:
            return 1;
        case ZIV_INT:
        case ZIV_FLOAT:
            return 4;
        case ZIV_DOUBLE:
            return 8;
        case ZIV_SHORT:
            return 2;
        default:
            ERRprint(2, "%s: ZIVtypesize: invalid type %d\n", ZIVmodule_name(), code);
            return 0;
    }
}

// With the module "reader.5" running and the counter reaching 3, the result is 3 * 65536 + 5 =
// 196613. A name without a dot returns before the counter moves. The shift is done unsigned so
// that a large counter does not overflow a signed int.
int ZIVnext_id() {
    static int counter = 0;
    if (!g_running) {
        ++counter;
        return static_cast<int>((static_cast<unsigned>(counter) << 16) | 66666u);
    }
    const std::string& name = running_name();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return 0;
    ++counter;
    return static_cast<int>((static_cast<unsigned>(counter) << 16) |
                            static_cast<unsigned>(std::atoi(name.c_str() + dot + 1)));
}

const char* ZIVmodule_name() {
    return "";
}

// The flag is kept apart from the text, so an empty name still counts as a running module while
// null does not.
void ZIVset_running_module_name(const char* name) {
    g_running = name != nullptr;
    running_name() = name ? name : "";
}

// The pointer refers to the stored string and holds only until the name is set again.
const char* ZIVrunning_module_name() {
    return g_running ? running_name().c_str() : nullptr;
}

const char* ZIVmessage(const char*, int, const char*, const char*, const char*, const char* format,
                       ...) {
    char text[kMessageRoom];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format ? format : "", ap);
    va_end(ap);
    ERRerror("ZIVmessage", 0, ERR_ERROR, text);
    return "OK";
}

// A variadic function cannot hand on its "..." directly, so each generated reporter opens a
// va_list and closes it after report_level has used it.
#define KT_ZIV_LEVEL(name)                        \
    const char* name(const char* format, ...) {   \
        va_list ap;                               \
        va_start(ap, format);                     \
        const char* r = report_level(format, ap); \
        va_end(ap);                               \
        return r;                                 \
    }
KT_ZIV_LEVEL(ZIVerror_message)
KT_ZIV_LEVEL(ZIVmessage_level4)
KT_ZIV_LEVEL(ZIVmessage_level2)
KT_ZIV_LEVEL(ZIVmessage_level1)
KT_ZIV_LEVEL(ZIVmessage_level0)
KT_ZIV_LEVEL(ZIVmessage_level0_)
#undef KT_ZIV_LEVEL
