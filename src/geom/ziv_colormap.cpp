/*
 * Keeps colour tables of four equally long float channels plus a data range, and moves them
 * between memory, the typed stream and a brace-list text. A map starts as one block with its
 * channels behind the record; ZIVcolormap_set with a different size moves the channels to four
 * separate allocations, and the freeing code tells the two states apart by where hue points. The
 * stream reader checks the version and the size before it allocates, and hands a map over only
 * when the whole record has arrived. The text parser fills one static map that later parses reuse,
 * so its result is borrowed, not owned.
 */
#include "src/geom/ziv_colormap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/err.h"
#include "src/geom/ziv_legacy.h"

namespace {

bool colormap_debug() {
    // The environment is looked up once, on the first call; setting the variable later in the run
    // has no effect.
    static const bool on = std::getenv("ZIV_COLORMAP_DEBUG") != nullptr;
    return on;
}

// The channels follow the record in one block.
bool one_block(const ZIVcolormap* c) {
    // Testing hue alone is enough: ZIVcolormap_alloc places the four channels together and
    // ZIVcolormap_set replaces the four together.
    return c->hue == reinterpret_cast<const float*>(c + 1);
}

void trace(const ZIVcolormap* c) {
    if (!colormap_debug() || !c) return;
    std::printf("%s: ZIVcolormap_read:\n", ZIVmodule_name());
    std::printf("size = %d, lower = %f, upper = %f\n", c->size, c->lower, c->upper);
    const struct {
        const char* name;
        const float* v;
    } channels[] = {
        {"hue", c->hue}, {"saturation", c->saturation}, {"value", c->value}, {"alpha", c->alpha}};
    for (const auto& ch : channels) {
        std::printf("%s =", ch.name);
        // Four numbers are printed whatever the size; an index past the end prints 0 instead of
        // reading beyond the channel.
        for (int i = 0; i < 4; ++i) std::printf(" %f,", i < c->size ? ch.v[i] : 0.0f);
        std::printf(" ...\n");
    }
}

// Leaves the channel pointers as they were, so the caller must free the record or overwrite them
// at once. For a one-block map there is nothing to do, because the channels go when the record is
// freed.
void free_channels(ZIVcolormap* c) {
    if (one_block(c)) return;
    std::free(c->hue);
    std::free(c->saturation);
    std::free(c->value);
    std::free(c->alpha);
}

}  // namespace

void* ZIVcolormap_parse_type(int, char**) {
    return nullptr;
}

// Also returns null for a size above kZIVcolormapMax, before computing any byte count.
ZIVcolormap* ZIVcolormap_alloc(void*, const int* size) {
    const int n = size && *size > 0 ? *size : 256;
    if (n > kZIVcolormapMax) return nullptr;
    const size_t bytes = sizeof(ZIVcolormap) + 4 * sizeof(float) * static_cast<size_t>(n);
    auto* c = static_cast<ZIVcolormap*>(std::calloc(1, bytes));
    if (!c) return nullptr;
    c->size = n;
    c->lower = 0;
    c->upper = 255;
    // The channels lie end to end in units of n floats: with n = 256, hue starts at float 0,
    // saturation at 256, value at 512 and alpha at 768.
    auto* f = reinterpret_cast<float*>(c + 1);
    c->hue = f;
    c->saturation = f + n;
    c->value = f + 2 * n;
    c->alpha = f + 3 * n;
    return c;
}

void ZIVcolormap_free(ZIVcolormap* cmap) {
    if (!cmap) return;
    free_channels(cmap);
    std::free(cmap);
}

int ZIVcolormap_read(ZIVread_func f, ZIVunixio* s, ZIVcolormap** result, int proto) {
    int version = 0, size = 0;
    float lower = 0, upper = 0;
    float* lp = &lower;
    float* up = &upper;
    if (!ZIVint_read(f, s, &version, proto)) {
        ERRverror("ZIVcolormap_read", ERR_ERROR, "the colormap record is cut short");
        return 0;
    }
    if (version != 2) {
        ERRverror("ZIVcolormap_read", ERR_ERROR,
                  "not a colormap record (format version %d, not 2): nothing read", version);
        return 0;
    }
    // These three reads are checked together by the read bit of s->failed below, before the size
    // is used.
    ZIVint_read(f, s, &size, proto);
    ZIVfloat_read(f, s, &lp, proto);
    ZIVfloat_read(f, s, &up, proto);
    if (s->failed & 1) {
        ERRverror("ZIVcolormap_read", ERR_ERROR, "the colormap record is cut short");
        return 0;
    }
    // A size that the rest of the stream cannot hold is a damaged record: nothing is allocated.
    const int64_t left = ZIVunixio_remaining(s);
    // An entry takes 16 bytes, four floats of 4, so 1000 entries need 16000 bytes still to come. A
    // negative remainder switches this test off and leaves just the range check.
    if (size <= 0 || size > kZIVcolormapMax || (left >= 0 && int64_t{size} * 16 > left)) {
        ERRverror("ZIVcolormap_read", ERR_ERROR, "colormap of %d entries refused", size);
        return 0;
    }
    ZIVcolormap* c = ZIVcolormap_alloc(nullptr, &size);
    if (!c) {
        ERRverror("ZIVcolormap_read", ERR_ERROR, "no memory for a colormap of %d entries", size);
        return 0;
    }
    c->lower = lower;
    c->upper = upper;
    // The reader takes the address of a pointer; ch is the loop's own copy, so the record's
    // channel pointers stay as they are.
    for (float* ch : {c->hue, c->saturation, c->value, c->alpha})
        ZIVfloat_array_read(f, s, &ch, proto, size);
    if (s->failed & 1) {
        ERRverror("ZIVcolormap_read", ERR_ERROR, "the colormap record is cut short");
        ZIVcolormap_free(c);
        return 0;
    }
    trace(c);
    *result = c;
    return 1;
}

// Writes the parts in the order ZIVcolormap_read expects, with format version 2 first. Failures of
// the single writes are collected in bit 2 of s->failed and looked at once, at the end.
int ZIVcolormap_write(ZIVwrite_func f, ZIVunixio* s, const ZIVcolormap* cmap, int proto) {
    if (!cmap || cmap->size < 0) return 0;
    trace(cmap);
    ZIVint_write(f, s, 2, proto);
    ZIVint_write(f, s, cmap->size, proto);
    ZIVfloat_write(f, s, &cmap->lower, proto);
    ZIVfloat_write(f, s, &cmap->upper, proto);
    for (const float* ch : {cmap->hue, cmap->saturation, cmap->value, cmap->alpha})
        ZIVfloat_array_write(f, s, ch, proto, cmap->size);
    return (s->failed & 2) ? 0 : 1;
}

// Never resizes: the shorter size decides. Copying 100 entries into a map of 256 replaces the
// first 100 and leaves the other 156, while lower and upper are taken over in full.
int ZIVcolormap_copy(ZIVcolormap* dst, const ZIVcolormap* src) {
    if (!dst || !src) {
        ZIVerror_message("ZIVcolormap_copy: Unable to copy incompatible colormaps");
        return 0;
    }
    dst->lower = src->lower;
    dst->upper = src->upper;
    const size_t n = static_cast<size_t>(std::max(0, std::min(dst->size, src->size)));
    std::memmove(dst->hue, src->hue, n * sizeof(float));
    std::memmove(dst->saturation, src->saturation, n * sizeof(float));
    std::memmove(dst->value, src->value, n * sizeof(float));
    std::memmove(dst->alpha, src->alpha, n * sizeof(float));
    return 1;
}

// The channels are compared byte by byte, so 0.0 and -0.0 count as different there, though they
// are equal in lower and upper. Sizes must match first, since n is used for both maps.
int ZIVcolormap_compare(const ZIVcolormap* a, const ZIVcolormap* b) {
    if (!a || !b) return -1;
    if (a->size != b->size || a->lower != b->lower || a->upper != b->upper) return -1;
    const size_t n = static_cast<size_t>(a->size) * sizeof(float);
    return std::memcmp(a->hue, b->hue, n) || std::memcmp(a->saturation, b->saturation, n) ||
                   std::memcmp(a->value, b->value, n) || std::memcmp(a->alpha, b->alpha, n)
               ? -1
               : 0;
}

int ZIVcolormap_get(const ZIVcolormap* cmap, int capacity, int* size, float* lower, float* upper,
                    float* hue, float* saturation, float* value, float* alpha) {
    if (!cmap) {
        *size = 0;
        ZIVerror_message("ZIVcolormap_get: Null colormap provided");
        return 0;
    }
    *size = cmap->size;
    *lower = cmap->lower;
    *upper = cmap->upper;
    // Size and range are already stored at this point, so a caller whose arrays are too short
    // learns the size it needs; the arrays are untouched.
    if (cmap->size > capacity) {
        ZIVerror_message("ZIVcolormap_get: Colormap exceeds given array size (%d)", cmap->size);
        return 0;
    }
    const size_t n = static_cast<size_t>(cmap->size) * sizeof(float);
    std::memcpy(hue, cmap->hue, n);
    std::memcpy(saturation, cmap->saturation, n);
    std::memcpy(value, cmap->value, n);
    std::memcpy(alpha, cmap->alpha, n);
    return 1;
}

// On a size change the new channels are complete before the old ones go, so running out of memory
// leaves the map as it was. The source arrays must not be the map's own channels, which may be
// freed before the copy.
int ZIVcolormap_set(ZIVcolormap* cmap, int size, float lower, float upper, const float* hue,
                    const float* saturation, const float* value, const float* alpha) {
    if (!cmap || size < 0) return 0;
    if (size != cmap->size) {
        // Size 0 still asks for one float, so that a null from calloc can only mean failure.
        const size_t n = static_cast<size_t>(size > 0 ? size : 1);
        float* ch[4];
        for (float*& c : ch) c = static_cast<float*>(std::calloc(n, sizeof(float)));
        if (!ch[0] || !ch[1] || !ch[2] || !ch[3]) {
            for (float* c : ch) std::free(c);
            ZIVerror_message("ZIVcolormap_set: no memory for %d entries", size);
            return 0;
        }
        free_channels(cmap);
        cmap->hue = ch[0];
        cmap->saturation = ch[1];
        cmap->value = ch[2];
        cmap->alpha = ch[3];
        cmap->size = size;
    }
    cmap->lower = lower;
    cmap->upper = upper;
    const size_t n = static_cast<size_t>(size) * sizeof(float);
    std::memcpy(cmap->hue, hue, n);
    std::memcpy(cmap->saturation, saturation, n);
    std::memcpy(cmap->value, value, n);
    std::memcpy(cmap->alpha, alpha, n);
    return 1;
}

// With 5 entries, entry 2 has t = 0.5: hue 0.333 and alpha 0.25. A single entry takes t = 0, which
// avoids dividing by zero.
void ZIVcolormap_default(ZIVcolormap* cmap) {
    if (!cmap) return;
    const int n = cmap->size;
    for (int i = 0; i < n; ++i) {
        const double t = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
        cmap->hue[i] = static_cast<float>((1 - t) * 0.666666666666667);
        cmap->saturation[i] = 1;
        cmap->value[i] = 1;
        cmap->alpha[i] = static_cast<float>(t * t);
    }
}

namespace {

// Returns a reference to the pointer itself, so the parser can put a map of another size in its
// place.
ZIVcolormap*& working_colormap() {
    static ZIVcolormap* working = nullptr;
    return working;
}

}  // namespace

int ZIVcolormap_parse_text(const char* raw, const ZIVcolormap* current, ZIVcolormap** result) {
    *result = nullptr;
    if (!raw || std::strcmp(raw, "$NULL") == 0) return 0;
    // A backslash before a line break continues the text over lines of a script.
    std::string joined;
    for (const char* p = raw; *p; ++p) {
        if (p[0] == '\\' && p[1] == '\n') {
            ++p;
            continue;
        }
        joined += *p;
    }
    const char* text = joined.c_str();
    int size = 256;
    float lower = 0, upper = 255;
    const char* brace = std::strchr(text, '{');
    if (!brace) return 0;
    // Looks past up to 80 characters of blanks for a header. Missing numbers keep their defaults:
    // "{ 64 {" gives size 64 with the range still 0 to 255.
    for (int i = 1; i <= 80 && brace[i]; ++i) {
        if (brace[i] == ' ') continue;
        if (brace[i] != '{') {
            int n = size;
            float lo = lower, hi = upper;
            const int got = std::sscanf(brace + 1, "%d %f %f", &n, &lo, &hi);
            if (got >= 1) size = n;
            if (got >= 2) lower = lo;
            if (got >= 3) upper = hi;
        }
        break;
    }
    if (size <= 0) size = 256;
    if (size > kZIVcolormapMax) {
        ZIVerror_message("ZIVcolormap_parse: colormap of %d entries refused", size);
        return 0;
    }
    ZIVcolormap*& work = working_colormap();
    if (!work || work->size != size) {
        ZIVcolormap_free(work);
        work = ZIVcolormap_alloc(nullptr, &size);
        if (!work) {
            ZIVerror_message("ZIVcolormap_parse: Unable to allocate working colormap");
            return 0;
        }
    }
    work->lower = lower;
    work->upper = upper;
    // Resets what the previous parse left. Entries the text does not mention keep these values,
    // and a short entry such as "{0.5}" changes just its hue.
    for (int i = 0; i < size; ++i) {
        work->hue[i] = 0;
        work->saturation[i] = work->value[i] = work->alpha[i] = 1;
    }
    const char* at = std::strchr(brace + 1, '{');
    for (int i = 0; at; ++i) {
        float v[4];
        const int got = std::sscanf(at, "{%f,%f,%f,%f}", &v[0], &v[1], &v[2], &v[3]);
        if (got <= 0) {
            ERRprint(2, "ZIVcolormap_parse(): error reading colormap\n");
            return 0;
        }
        // Entries beyond the size are still scanned, so a malformed one fails the parse, but they
        // are not stored.
        if (i < size) {
            float* channels[4] = {work->hue, work->saturation, work->value, work->alpha};
            for (int k = 0; k < got; ++k) channels[k][i] = v[k];
        }
        at = std::strchr(at + 1, '{');
    }
    *result = work;
    // With no current map the comparison gives -1, so the answer is 1.
    return ZIVcolormap_compare(current, work) == 0 ? 2 : 1;
}

// The header is left out when size and range equal the parser's defaults. Nine significant digits
// are enough to bring an IEEE single back exactly.
void ZIVcolormap_print_text(const ZIVcolormap* c, FILE* out) {
    if (!c) {
        std::fprintf(out, "$NULL");
        return;
    }
    std::fprintf(out, "\"{ \\\n");
    if (!(c->size == 256 && c->lower == 0 && c->upper == 255))
        std::fprintf(out, " %d  %.9g %.9g\\\n", c->size, c->lower, c->upper);
    for (int i = 0; i < c->size; ++i)
        std::fprintf(out, "{%.9g,%.9g,%.9g,%.9g}\\\n", c->hue[i], c->saturation[i], c->value[i],
                     c->alpha[i]);
    std::fprintf(out, "}\"");
}
