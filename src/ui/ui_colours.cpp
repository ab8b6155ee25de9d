#include "src/ui/ui_colours.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "platform/raster/raster.h"

namespace {

struct NamedColour {
    const char* name;
    int r, g, b;
};

constexpr NamedColour kColours[] = {
    {"red", 127, 0, 0},           {"green", 0, 127, 0},           {"blue", 0, 0, 127},
    {"cyan", 0, 127, 127},        {"magenta", 127, 0, 127},       {"yellow", 127, 127, 0},
    {"white", 255, 255, 255},     {"black", 0, 0, 0},             {"light red", 255, 0, 0},
    {"light green", 0, 255, 0},   {"light blue", 0, 0, 255},      {"light cyan", 0, 255, 255},
    {"light magenta", 255, 0, 255}, {"light yellow", 255, 255, 0}, {"light gray", 192, 192, 192},
    {"gray", 112, 112, 112},
};

}  // namespace

int64_t UIcolorFromName(const char* text) {
    if (!text) return -1;
    for (const NamedColour& c : kColours) {
        if (::strcasecmp(text, c.name) == 0) return RS_RGB(c.r, c.g, c.b);
    }
    if (text[0] != '#') return -1;
    // The six characters after the hash sign must be there to be read at all.
    if (std::strlen(text + 1) < 6) return -1;
    // Blue, green and red pairs in this order make the colour reference's hexadecimal text.
    const char bgr[7] = {text[5], text[6], text[3], text[4], text[1], text[2], '\0'};
    int64_t value = 0;
    for (const char* p = bgr; *p && std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        value = value * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
}
