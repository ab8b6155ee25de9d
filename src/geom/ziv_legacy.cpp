#include "src/geom/ziv_legacy.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/err.h"

namespace {

std::string& module_name() {
    static std::string name;
    return name;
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

int ZIVnext_id() {
    static int counter = 0;
    const std::string& name = module_name();
    int number = 66666;
    if (!name.empty()) {
        const size_t dot = name.rfind('.');
        number = dot == std::string::npos ? 0 : std::atoi(name.c_str() + dot + 1);
    }
    ++counter;
    return static_cast<int>((static_cast<unsigned>(counter + 1) << 16) |
                            static_cast<unsigned>(number));
}

const char* ZIVmodule_name() {
    return module_name().c_str();
}

void ZIVset_module_name(const char* name) {
    module_name() = name ? name : "";
}

void ZIVerror_message(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    ERRerror("Module Compute Routine", 0, ERR_ERROR, text);
}
