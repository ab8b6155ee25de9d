/*
 * Turns a LightWave file into fields with a placement on each: an LWOB object gives one item, an
 * LWSC scene gives one item per object entry, null objects included. The whole input is read into
 * items before the output array is touched, so a file that fails to read leaves the old fields
 * alone. Points and placements are then mirrored in z, each object is spread into nodes and cell
 * sets, and the scene entries supply the matrices. Items and entries share one order, which parent
 * and target indices rely on. The readers hand back 0 or a negative code with a text for fatal
 * faults; lesser faults gather in a damage list and are told in one warning.
 */
#include "src/georead/lwo_read.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/mat.h"
#include "platform/base/status.h"
#include "platform/fld/cell_catalogue.h"
#include "platform/fld/fld.h"
#include "platform/gd/gd_attr.h"
#include "platform/om/params.h"
#include "src/io/file_open.h"
#include "src/readers/kt_reader.h"

namespace {

constexpr const char* kLwoRoutine = "LightWave3D Reader";
constexpr int kLwoColourId = 667;
constexpr int kLwoNormalId = 666;
constexpr size_t kLwoMaxName = 255;  // surface names
constexpr size_t kLwoMaxPath = 260;  // object file names of a scene
constexpr size_t kLwsMaxLine = 511;  // scene lines
// Degrees in a radian: the angles that lwo_place works out must be in degrees, as those of the
// scene file are, since both go through the same rotation calls.
constexpr double kLwoDegrees = 57.29577951308232;

// The text goes in as an argument and not as the format, because file names in it may hold percent
// signs.
void lwo_report(const std::string& text) {
    ERRerror(kLwoRoutine, 1, ERR_ERROR, "%s", text.c_str());
}

// What a damaged file made the reading pass over, told in one line naming it: the first few
// faults and how many there were.
void lwo_tell_damage(const std::string& file, const std::string& object,
                     const std::vector<std::string>& damage) {
    // An empty list says nothing, so callers may pass the list of an undamaged file.
    if (damage.empty()) return;
    std::string text = "\"" + file + "\"";
    if (!object.empty()) text += ", object \"" + object + "\",";
    text += " is damaged and read as far as it goes: ";
    // At most three faults are spelled out: five faults give three texts and then "; and 2 more".
    for (size_t k = 0; k < damage.size() && k < 3; ++k) text += (k ? "; " : "") + damage[k];
    if (damage.size() > 3) text += "; and " + std::to_string(damage.size() - 3) + " more";
    ERRerror(kLwoRoutine, 1, ERR_WARNING, "%s", text.c_str());
}

// The bytes are widened before the shift, since a first byte of 128 or more shifted by 24 would
// overflow an int. Bytes 0, 0, 1, 2 give 258 on a machine of either byte order.
uint32_t lwo_be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
uint16_t lwo_be16(const uint8_t* p) {
    return uint16_t(p[0] << 8 | p[1]);
}
// The bits are copied, not converted: the word 0x3F800000 becomes 1.0, where a cast would give
// 1065353216.
float lwo_bef32(const uint8_t* p) {
    const uint32_t u = lwo_be32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// Gives exactly four characters for a message; bytes that cannot be printed become question marks,
// so a damaged tag cannot upset the report.
std::string lwo_chunk_name(const uint8_t* p) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += std::isprint(p[i]) ? char(p[i]) : '?';
    return s;
}

// A zero-ended name from [p, end), at most kLwoMaxName characters kept → bytes used up to and
// including the zero (or to the end).
size_t lwo_take_name(const uint8_t* p, const uint8_t* end, std::string& name) {
    name.clear();
    const uint8_t* q = p;
    // The scan goes on past the length limit so that the count returned is that of the file's
    // bytes: a name of 300 characters keeps 255 and returns 301, and the caller still lands behind
    // it.
    for (; q < end && *q; ++q)
        if (name.size() < kLwoMaxName) name += char(*q);
    return size_t(q - p) + (q < end ? 1 : 0);
}

// Takes names up to the end of the chunk. Padding zeros are skipped before each name, so an empty
// name never enters the list and cannot shift the numbers by which polygons refer to surfaces. A
// slot in surfaces is kept for each name, for read_surf to fill.
void read_srfs(const uint8_t* p, const uint8_t* end, KTlwo_object& o) {
    while (p < end) {
        while (p < end && *p == 0) ++p;
        if (p >= end) break;
        std::string name;
        p += lwo_take_name(p, end, name);
        o.surface_names.push_back(name);
        if (o.surfaces.size() < o.surface_names.size()) o.surfaces.push_back({});
    }
}

// Fills slot nth by the order of the SURF chunks, not by name. That order need not match the SRFS
// list, because colours and smoothing are looked up by name later.
void read_surf(const uint8_t* p, const uint8_t* end, KTlwo_object& o, size_t nth) {
    if (o.surfaces.size() <= nth) o.surfaces.resize(nth + 1);
    KTlwo_surface& s = o.surfaces[nth];
    size_t used = lwo_take_name(p, end, s.name);
    // "Red" takes 4 bytes with its zero and stays at 4; "Blue" takes 5 and moves on to 6.
    used += used & 1;  // the name is padded to an even count
    // The padding may lie beyond the chunk when the name reaches its end, so the step is cut to
    // what is left and p never passes end.
    p += std::min(used, size_t(end - p));
    // A part has a header of six bytes, a four-letter tag and a 16-bit size; fewer bytes than that
    // end the walk.
    while (end - p >= 6) {
        const uint16_t size = lwo_be16(p + 4);
        const uint8_t* data = p + 6;
        // Checked before any data is read. The parts found so far keep their effect, and only the
        // rest of this chunk is given up.
        if (size > end - data) {
            o.damage.push_back("the surface \"" + s.name + "\" has a part (" + lwo_chunk_name(p) +
                               ") that runs past its SURF chunk");
            break;
        }
        if (std::memcmp(p, "COLR", 4) == 0 && size >= 3) std::memcpy(s.rgb, data, 3);
        if (std::memcmp(p, "SMAN", 4) == 0 && size >= 4) {
            const float angle = lwo_bef32(data);
            // Zero stands for a flat surface, so a negative angle, or one that is not finite, is
            // stored as zero and never reaches the cosine in LwoSmooth.
            s.smoothing = std::isfinite(angle) && angle > 0 ? angle : 0;
        }
        p = data + size;
    }
}

// Each polygon is a run of 16-bit words: a vertex count, that many point numbers and a surface
// number. Returns 0, -2 for a damaged list or -3 for a polygon too large. Points and surface names
// are checked against what was read so far, so their chunks have to come before this one. After a
// failure the object is left half filled and must not be used.
int read_pols(const uint8_t* p, size_t size, KTlwo_object& o, std::string* why) {
    // Rounds down, so an odd last byte is ignored.
    const size_t nwords = size / 2;
    const auto word = [&](size_t i) { return int16_t(lwo_be16(p + 2 * i)); };
    const int32_t nnames = int32_t(o.surface_names.size());
    const int64_t npoints = int64_t(o.points.size() / 3);
    size_t i = 0;
    // Polygons whose surface word names no surface of the list (0, or past its end): they keep
    // no surface's colour, and the words after such a word are passed over up to one that does.
    int64_t unnamed = 0;
    int32_t first_unnamed = 0;
    while (i < nwords) {
        // The word is read as signed, so counts from 32768 up come out negative and are refused
        // below; the message turns them back, showing 0xFFFF as 65535.
        const int32_t n = word(i++);
        if (n < 0) {
            *why = "a polygon of " + std::to_string(uint16_t(n)) +
                   " vertices is more than can be held";
            return -3;
        }
        // The 1 is the surface word, which must fit as well: with 5 words, a triangle whose count
        // was word 0 has i = 1, and 1 + 3 + 1 = 5 just fits.
        if (i + size_t(n) + 1 > nwords) {
            *why = "the polygon list (POLS) ends inside a polygon";
            return -2;
        }
        for (int32_t k = 0; k < n; ++k) {
            // Point numbers are taken as unsigned, unlike the count and the surface, so points
            // 32768 to 65535 can be reached.
            const int32_t v = uint16_t(word(i + size_t(k)));
            // Later code indexes the points by these numbers without another check, so a number
            // outside the list has to end the read here.
            if (v >= npoints) {
                *why =
                    "a polygon names point " + std::to_string(v) + " of " + std::to_string(npoints);
                return -2;
            }
            o.vertices.push_back(v);
        }
        i += size_t(n);
        int32_t surface = word(i++);
        if (surface < 0) {
            ++i;  // the count of the detail polygons, which follow as ordinary ones
            surface = 0;
        } else {
            // With 2 names and the words 7, 9, 1 the polygon ends up on surface 1, is counted once
            // as unnamed, and 7 is kept for the report. If the words run out first, the number
            // stays above the list, and the colour and smoothing lookups treat it as no surface.
            if ((surface == 0 || surface > nnames) && unnamed++ == 0) first_unnamed = surface;
            while (surface > nnames && i < nwords) surface = word(i++);
        }
        // One entry is added to counts and to surface_of per polygon, while vertices grows by n.
        // The three must stay in step, since the start of a polygon's vertices is found only by
        // summing the counts before it.
        o.counts.push_back(n);
        o.surface_of.push_back(surface);
    }
    // However many polygons are affected, one POLS chunk adds a single damage entry.
    if (unnamed > 0)
        o.damage.push_back(std::to_string(unnamed) + " polygons name no surface of the " +
                           std::to_string(nnames) + " it lists (the first names surface " +
                           std::to_string(first_unnamed) + ")");
    return 0;
}

}  // namespace

// Reads one LWOB form from the stream's present position into o, by loading the body into memory
// and walking its chunks; chunks of other kinds are stepped over. Returns 0, -2 for a bad file or
// -3 when memory runs out, with the reason in why. On success there is at least one point and one
// cell entry. The stream stays open for the caller to close.
int KTlwo_read_form(FILE* fp, KTlwo_object& o, std::string* why) {
    uint8_t head[12];
    if (std::fread(head, 1, 12, fp) != 12 || std::memcmp(head, "FORM", 4) != 0 ||
        std::memcmp(head + 8, "LWOB", 4) != 0) {
        *why = "Not a LightWave object";
        if (std::memcmp(head, "FORM", 4) == 0 && std::memcmp(head + 8, "LWO2", 4) == 0)
            *why += " (an LWO2 form; only LWOB objects are read)";
        return -2;
    }
    const uint32_t form = lwo_be32(head + 4);
    // The form size counts the four bytes of "LWOB" already read. A smaller value would wrap to a
    // huge body in the subtraction below.
    if (form < 4) {
        *why = "Not a LightWave object (its form is too short)";
        return -2;
    }
    // The body is read only as far as the file holds it, so that a size from a damaged header
    // allocates nothing the file does not have.
    const long here = std::ftell(fp);
    long avail = -1;
    // Finds the bytes left by seeking to the end, then goes back. A stream that cannot seek is
    // refused, as its size could not be checked before the buffer is made.
    if (here >= 0 && std::fseek(fp, 0, SEEK_END) == 0) avail = std::ftell(fp) - here;
    if (here < 0 || avail < 0 || std::fseek(fp, here, SEEK_SET) != 0) {
        *why = "the object file cannot be read";
        return -2;
    }
    const uint64_t body = form - 4;
    if (body > uint64_t(avail)) {
        *why = "the file ends inside its form (" + std::to_string(avail) + " of " +
               std::to_string(body) + " bytes)";
        return -2;
    }
    // A form that says it is shorter than the file leaves the rest unread; one byte is the pad
    // of a form of odd size.
    if (uint64_t(avail) - body > 1)
        o.damage.push_back("its form size leaves the last " + std::to_string(uint64_t(avail) - body) +
                           " bytes of the file unread");
    std::vector<uint8_t> data;
    try {
        data.resize(size_t(body));
    } catch (const std::bad_alloc&) {
        *why = "malloc error";
        return -3;
    }
    if (std::fread(data.data(), 1, data.size(), fp) != data.size()) {
        *why = "the object file cannot be read to its end";
        return -2;
    }
    size_t pos = 0;
    size_t nsurf = 0;
    try {
        // pos never passes data.size(), because a chunk is accepted only when it fits in the
        // remainder; the unsigned subtraction therefore cannot wrap. Fewer than eight bytes cannot
        // hold a chunk header.
        while (data.size() - pos >= 8) {
            const uint8_t* c = data.data() + pos;
            const uint32_t size = lwo_be32(c + 4);
            if (size > data.size() - pos - 8) {
                *why = "the chunk " + lwo_chunk_name(c) + " runs past the end of the form";
                return -2;
            }
            const uint8_t* p = c + 8;
            if (std::memcmp(c, "PNTS", 4) == 0) {
                // A point is three 4-byte floats: a chunk of 40 bytes gives 3 points and leaves 4
                // bytes over, which is noted as damage.
                const size_t n = size / 12;
                // A further PNTS chunk adds to the points already there, so point numbers run on
                // over the chunks.
                const size_t first = o.points.size();
                if (size % 12)
                    o.damage.push_back("the point list (PNTS) ends inside a point, which is left "
                                       "out");
                o.points.resize(first + 3 * n);
                for (size_t k = 0; k < 3 * n; ++k) {
                    o.points[first + k] = lwo_bef32(p + 4 * k);
                    // One infinite or undefined coordinate fails the object, so that the normals
                    // and matrices worked out later start from finite points.
                    if (!std::isfinite(o.points[first + k])) {
                        *why = "point " + std::to_string((first + k) / 3) +
                               " has a coordinate that is not a finite number";
                        return -2;
                    }
                }
            } else if (std::memcmp(c, "SRFS", 4) == 0) {
                read_srfs(p, p + size, o);
            } else if (std::memcmp(c, "SURF", 4) == 0) {
                // nsurf counts the SURF chunks, so the first fills slot 0, the second slot 1, and
                // so on.
                read_surf(p, p + size, o, nsurf++);
                o.had_surf = true;
            } else if (std::memcmp(c, "POLS", 4) == 0) {
                if (int r = read_pols(p, size, o, why); r != 0) return r;
            }
            pos += 8 + size;
            int stop = 0;
            OMstatus_check(int(50.0 * double(pos) / double(data.size())), nullptr, &stop);
        }
        // A single byte left over is taken as padding and not reported; 2 to 7 bytes are the start
        // of a header that was cut off.
        if (data.size() - pos > 1)
            o.damage.push_back("its form ends inside the header of a chunk");
        if (o.points.empty()) {
            *why = "the object holds no points";
            return -2;
        }
        // The names are replaced by one, so that surface number 1 given to each point resolves.
        // This has to come before the next block, which then makes a white "Default" surface when
        // the file had no SURF chunk.
        if (o.counts.empty()) {  // a point cloud: each point its own cell
            const size_t n = o.points.size() / 3;
            for (size_t k = 0; k < n; ++k) {
                o.counts.push_back(1);
                o.vertices.push_back(int32_t(k));
                o.surface_of.push_back(1);
            }
            o.surface_names.assign(1, "Default");
        }
        // Without SURF chunks the slots made by read_srfs have no names to be found by, so they
        // are thrown away and each listed name gets a white surface instead.
        if (!o.had_surf) {
            o.surfaces.clear();
            for (const std::string& name : o.surface_names)
                o.surfaces.push_back({name, {255, 255, 255}});
        }
    } catch (const std::bad_alloc&) {
        *why = "malloc error";
        return -3;
    }
    return 0;
}

// ---- scenes ----

namespace {

// The next line, at most kLwsMaxLine characters of it kept, without its line end.
bool lws_line(FILE* fp, std::string& line) {
    // A last line without a line feed still counts as a line; false comes only when nothing is
    // left. An overlong line is read to its end though only part is kept, so the next call starts
    // on the next line.
    line.clear();
    int c = std::getc(fp);
    if (c == EOF) return false;
    for (; c != EOF && c != '\n'; c = std::getc(fp))
        if (line.size() < kLwsMaxLine) line += char(c);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

// A blank line gives an empty list, which callers must test before looking at the first word. The
// casts are needed because isspace is undefined for negative characters.
std::vector<std::string> lws_words(const std::string& line) {
    std::vector<std::string> w;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) ++j;
        if (j > i) w.push_back(line.substr(i, j - i));
        i = j;
    }
    return w;
}

// Up to n numbers from the line into v; the rest keep their values. → how many were read: a
// number that is not finite ends them, as one that is no number does.
int lws_numbers(const std::string& line, float* v, int n) {
    // From "1 2 abc" with n = 3 it sets v[0] and v[1], leaves v[2] alone and returns 2.
    const char* p = line.c_str();
    for (int k = 0; k < n; ++k) {
        char* end = nullptr;
        const float x = std::strtof(p, &end);
        // strtof leaves end at p when there is no number. A number too large for a float comes
        // back infinite and is refused by the second test.
        if (end == p || !std::isfinite(x)) return k;
        v[k] = x;
        p = end;
    }
    return n;
}

}  // namespace

// Reads a scene into entries, one per object in file order, and returns 0 or -5 with the reason in
// why. Keywords are told apart by the first letters of a line's first word, and lines that match
// none are passed over. damage may be null, in which case lesser faults are dropped silently.
int KTlws_parse(FILE* fp, std::vector<stLWSC>& entries, std::string* why,
                std::vector<std::string>* damage) {
    std::string line;
    bool tagged = false;
    int64_t at = 0;  // the line read last
    const auto note = [&](const char* what) {
        if (damage) damage->push_back("line " + std::to_string(at) + ": " + what);
    };
    // Lines ahead of the tag are skipped but counted. ++at is never zero here, so it counts the
    // line without affecting the test.
    while (lws_line(fp, line) && ++at)
        if (line.compare(0, 4, "LWSC") == 0) {
            tagged = true;
            break;
        }
    if (!tagged) {
        *why = "Not a LightWave Scene file (Missing LWSC tag)";
        return -5;
    }
    const auto reject = [&] {
        *why = "Not a LightWave Scene file (Missing any tag)";
        return -5;
    };
    // The kind of item added last, which decides whose transform a parent or target line sets.
    enum class Item { none, object, camera, light } current = Item::none;
    int cameras = 0, lights = 0;
    KTlwo_transform other;  // cameras and lights are followed but not output
    // Leaves the last line it read in line, which the motion branch uses to get at its key. False
    // means the file ended first.
    const auto skip_lines = [&](int n) {
        for (int k = 0; k < n; ++k) {
            if (!lws_line(fp, line)) return false;
            ++at;
        }
        return true;
    };
    while (lws_line(fp, line)) {
        ++at;
        const std::vector<std::string> w = lws_words(line);
        if (w.empty()) continue;
        const std::string head = w[0].substr(0, 4);
        // Second pieces of the keyword for names whose first four letters are not enough:
        // "ShowCamera" gives "Show" and "Came", while "LightMotion" gives "Ligh" and, from its
        // sixth letter, "Moti".
        const std::string more = w[0].size() > 4 ? w[0].substr(4, 4) : "";
        const std::string more6 = w[0].size() > 5 ? w[0].substr(5, 4) : "";
        // Has to be tested before the "Load" branch, which would otherwise match this word by its
        // first four letters.
        if (w[0] == "LoadObjectLayer") {
            // LightWave 6 and later: a layer number before the name, and motions of another
            // layout. Taking the number for a file name would only mislead.
            *why = "Not a LightWave Scene file this reader takes (line " + std::to_string(at) +
                   ": objects loaded by LoadObjectLayer, as LightWave 6 and later write them)";
            return -5;
        }
        if (head == "Load") {
            if (w.size() < 2 || w[1].size() > kLwoMaxPath) return reject();
            std::string name = w[1];
            const char* base = std::getenv("XP_LWOPATH");
            // Only a relative name gets the directory from XP_LWOPATH put before it: one that
            // starts with a slash or backslash, or holds a colon, stays as it is. So does one
            // whose joined path would exceed the limit.
            if (base && name[0] != '\\' && name[0] != '/' && name.find(':') == std::string::npos) {
                std::string joined = std::string(base) + '\\' + name;
                if (joined.size() <= kLwoMaxPath) name = joined;
            }
            entries.push_back({name, {}});
            current = Item::object;
        } else if (head == "AddN") {
            // A null object has no file but needs its entry: parent and target numbers count it,
            // and other items may hang from it.
            entries.push_back({"", {}});
            current = Item::object;
        } else if (head == "Obje") {
            // The third line after the keyword holds the first motion key, and skip_lines leaves
            // it in line. Only this key is used; the lines of later keys go through the main loop
            // like any others.
            if (entries.empty() || !skip_lines(3)) return reject();
            float v[9];
            KTlwo_transform& t = entries.back().xform;
            // v starts with the present values, so a short key changes only what it gives: "1 2 3
            // 90" sets the position and the heading and keeps pitch, bank and scale.
            std::copy(t.position, t.position + 3, v);
            v[3] = t.heading, v[4] = t.pitch, v[5] = t.bank;
            std::copy(t.scale, t.scale + 3, v + 6);
            if (lws_numbers(line, v, 9) < 9)
                note("a motion key of fewer than nine finite numbers keeps the values before it");
            std::copy(v, v + 3, t.position);
            t.heading = v[3], t.pitch = v[4], t.bank = v[5];
            std::copy(v + 6, v + 9, t.scale);
            // One more line belongs to the key, so a file that ends right after the numbers is
            // refused.
            if (!skip_lines(1)) return reject();
        } else if (head == "Pivo") {
            if (entries.empty()) return reject();
            // The numbers stand on the keyword's own line, so reading starts just behind that
            // word, leading blanks allowed for.
            if (lws_numbers(line.substr(line.find(w[0]) + w[0].size()), entries.back().xform.pivot,
                            3) < 3)
                note("a pivot of fewer than three finite numbers keeps the values before it");
        } else if (head == "Pare" || head == "Targ") {
            char* end = nullptr;
            const long n = w.size() > 1 ? std::strtol(w[1].c_str(), &end, 10) : 0;
            if (w.size() < 2 || end == w[1].c_str() || *end)
                note(head == "Pare" ? "a parent that is no number is none"
                                    : "a target that is no number is none");
            // The file counts objects from 1 and the entries from 0: 1 becomes 0, while 0 and
            // negative numbers become -1, for none. A huge number is held at INT32_MAX, which the
            // check at the end refuses.
            const int32_t index = n <= 0 ? -1 : n > INT32_MAX ? INT32_MAX : int32_t(n - 1);
            // When current is object there is an entry, since both places that set it add one
            // first. Before the first item, and after an "AddB" line, the number is dropped.
            KTlwo_transform* t = current == Item::object ? &entries.back().xform
                                 : current == Item::none ? nullptr
                                                         : &other;
            if (t) (head == "Pare" ? t->parent : t->target) = index;
        } else if (head == "Show" && more == "Came") {
            ++cameras;
            current = Item::camera;
        } else if (head == "Came") {
            // The camera's motion lines are stepped over for the first four cameras; a file that
            // ends inside them is refused. Outside that range the lines go through the loop like
            // any others.
            if (cameras >= 1 && cameras <= 4 && !skip_lines(4)) return reject();
        } else if (head == "AddL") {
            ++lights;
            current = Item::light;
        } else if (head == "Ligh" && more6 == "Moti") {
            if (lights >= 1 && lights <= 4 && !skip_lines(4)) return reject();
        } else if (head == "AddB") {
            current = Item::none;
        }
    }
    const int32_t n = int32_t(entries.size());
    // Done only after the last line, because an object may name a parent that is loaded further
    // down. With 3 entries, number 3 (index 2) passes and number 4 (index 3) is refused. lwo_place
    // and KTlwo_object_matrix index by these values without checking again.
    for (const stLWSC& e : entries)
        if (e.xform.parent >= n || e.xform.target >= n) {
            *why = "Not a LightWave Scene file (Parent or Target illeagal)";
            return -5;
        }
    return 0;
}

// Builds the matrix from an item's own space to the scene by multiplying on its scale, pivot,
// rotations and position, then those of its parent, and so on up to the item without one.
// Rotations are in degrees. i and the parent indices must lie inside entries.
void KTlwo_object_matrix(const std::vector<stLWSC>& entries, size_t i, float m[4][4]) {
    MATmat4_identity(m);
    const auto times = [&](const Matr4 l) { MATmat4_multiply(m, l, m); };
    Matr4 l;
    // A chain longer than the entries has a cycle, which a scene must not hold: it ends there.
    for (size_t steps = 0; steps <= entries.size(); ++steps) {
        const KTlwo_transform& t = entries[i].xform;
        const bool root = t.parent < 0;
        if (root) {
            // An item without a parent is scaled before the pivot is taken off, any other after.
            // For x = 3 with pivot 1 and scale 2 the first gives 3 * 2 - 1 = 5, the second (3 - 1)
            // * 2 = 4.
            MATmat4_scale(l, t.scale[0], t.scale[1], t.scale[2]), times(l);
            MATmat4_translate(l, -t.pivot[0], -t.pivot[1], -t.pivot[2]), times(l);
        } else {
            MATmat4_translate(l, -t.pivot[0], -t.pivot[1], -t.pivot[2]), times(l);
            MATmat4_scale(l, t.scale[0], t.scale[1], t.scale[2]), times(l);
        }
        MATmat4_z_rotate(l, t.bank), times(l);
        MATmat4_x_rotate(l, t.pitch), times(l);
        MATmat4_y_rotate(l, t.heading), times(l);
        MATmat4_translate(l, t.position[0], t.position[1], t.position[2]), times(l);
        if (root) break;
        i = size_t(t.parent);
    }
}

// ---- the update ----

namespace {

// A scene entry with the object read for it. The object stays empty for a null object, and so
// yields no nodes.
struct LwoItem {
    stLWSC entry;
    KTlwo_object object;
};

// A field's worth of one object: nodes in cell order, each vertex of each cell its own node.
struct LwoField {
    // Three floats per node in both, added together by add_node, so the two keep the same length.
    std::vector<float> xyz, rgb;
    std::vector<float> normals;  // per node, when a surface is smooth: else none
    // Node numbers for the cell sets: one per point, two per line, and for polygons a corner count
    // each in poly_counts with the corners end to end in poly_nodes.
    std::vector<int32_t> points, lines, poly_counts, poly_nodes;
    int64_t nnodes() const { return int64_t(xyz.size() / 3); }
};

// The normals of polygons on smooth surfaces: a corner takes the mean of the polygons of its
// surface around its point that turn from its own by no more than the surface's smoothing
// angle; a polygon of a flat surface keeps its own normal at every corner.
class LwoSmooth {
  public:
    // Keeps a reference to the object, which has to outlive this. any_ tells whether at least one
    // polygon of three or more corners lies on a smooth surface, so that fields without one carry
    // no normals.
    explicit LwoSmooth(const KTlwo_object& o) : o_(o) {
        for (size_t k = 0; k < o.counts.size(); ++k)
            if (o.counts[k] >= 3 && angle_of(o.surface_of[k]) > 0) any_ = true;
    }
    bool any() const { return any_; }

    // Normals of every node of the field, in the order the build made them: none for points and
    // lines, then each polygon's corners last vertex first.
    void corner_normals(LwoField& f) const {
        const size_t npolys = o_.counts.size();
        std::vector<size_t> start(npolys + 1, 0);
        // Running sums of the counts: polygons of 4 and 3 corners give starts 0, 4 and 7.
        for (size_t k = 0; k < npolys; ++k) start[k + 1] = start[k] + size_t(o_.counts[k]);
        // The unit normal of each polygon (Newell's sums, so that a polygon bent out of its
        // plane or hollowed on one side still has one), and the polygons at each point.
        std::vector<float> normal(3 * npolys, 0.0f);
        std::vector<std::vector<uint32_t>> at_point(o_.points.size() / 3);
        for (size_t k = 0; k < npolys; ++k) {
            const int32_t n = o_.counts[k];
            if (n < 3) continue;
            double sum[3] = {0, 0, 0};
            // For the square (0,0,0), (1,0,0), (1,1,0), (0,1,0) only the third edge adds anything,
            // (1 - 0) * (1 + 1) = 2, to the z sum. The normal is then +z, and -z once negated
            // below.
            for (int32_t j = 0; j < n; ++j) {
                const float* a = point(start[k] + size_t(j));
                const float* b = point(start[k] + size_t((j + 1) % n));
                sum[0] += (double(a[1]) - b[1]) * (double(a[2]) + b[2]);
                sum[1] += (double(a[2]) - b[2]) * (double(a[0]) + b[0]);
                sum[2] += (double(a[0]) - b[0]) * (double(a[1]) + b[1]);
            }
            // The field lists the corners in the other order, which turns the normal round.
            const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            // A polygon without area sums to zero; its normal stays zero rather than being divided
            // by zero.
            if (len > 0)
                for (int e = 0; e < 3; ++e) normal[3 * k + size_t(e)] = float(-sum[e] / len);
            for (int32_t j = 0; j < n; ++j)
                at_point[size_t(o_.vertices[start[k] + size_t(j)])].push_back(uint32_t(k));
        }
        // Nodes of points and lines are not visited below and keep these zeros.
        f.normals.assign(f.xyz.size(), 0.0f);
        // The polygons' nodes come last, after those of the points and lines.
        size_t node = f.xyz.size() / 3;
        // Steps back over the polygon corners to their first node: of 10 nodes, polygons of 3 and
        // 4 corners leave 3, so the first polygon's first corner is node 3.
        for (int32_t n : o_.counts)
            if (n >= 3) node -= size_t(n);
        for (size_t k = 0; k < npolys; ++k) {
            const int32_t n = o_.counts[k];
            if (n < 3) continue;
            const float* own = &normal[3 * k];
            const float angle = angle_of(o_.surface_of[k]);
            // Comparing cosines saves an arccosine per pair. An angle of 1.0 radian gives 0.54: a
            // neighbour turned by 45 degrees has a product of 0.71 and joins in, one turned by 90
            // degrees has 0 and does not.
            const double cos_angle = std::cos(double(angle));
            // Must run in the same corner order as lwo_build_field, last to first, or the normals
            // land on the wrong nodes.
            for (int32_t j = n - 1; j >= 0; --j, ++node) {
                double sum[3] = {own[0], own[1], own[2]};
                if (angle > 0) {
                    // The start value is dropped because the polygon is itself in the list at its
                    // point and would otherwise count twice.
                    sum[0] = sum[1] = sum[2] = 0;
                    for (uint32_t q : at_point[size_t(o_.vertices[start[k] + size_t(j)])]) {
                        const float* other = &normal[3 * size_t(q)];
                        if (o_.surface_of[q] != o_.surface_of[k] ||
                            double(own[0]) * other[0] + double(own[1]) * other[1] +
                                    double(own[2]) * other[2] <
                                cos_angle)
                            continue;
                        for (int e = 0; e < 3; ++e) sum[e] += other[e];
                    }
                }
                // The sum is brought back to length 1; where the normals cancel out, the node
                // keeps a zero normal.
                const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
                if (len > 0)
                    for (int e = 0; e < 3; ++e) f.normals[3 * node + size_t(e)] = float(sum[e] / len);
            }
        }
    }

  private:
    // vertex is a position in the object's vertex list, not a point number; the point number is
    // looked up here.
    const float* point(size_t vertex) const {
        return &o_.points[3 * size_t(o_.vertices[vertex])];
    }
    // The smoothing angle of a polygon's surface, by its name as its colour is found.
    float angle_of(int32_t surface) const {
        // Surface numbers start at 1, so 0 and numbers past the list give 0, which means flat.
        // When several surfaces share the name, the last one counts, as it does for colours.
        float angle = 0;
        if (surface < 1 || surface > int32_t(o_.surface_names.size())) return angle;
        const std::string& name = o_.surface_names[size_t(surface - 1)];
        for (const KTlwo_surface& s : o_.surfaces)
            if (s.name == name) angle = s.smoothing;
        return angle;
    }

    const KTlwo_object& o_;
    bool any_ = false;
};

// Expects points already mirrored in z. It goes over the cells three times, for points, lines and
// polygons, so that the nodes of each kind lie together; corner_normals depends on the polygons'
// nodes coming last.
void lwo_build_field(const KTlwo_object& o, LwoField& f) {
    const auto colour_of = [&](int32_t surface, float rgb[3]) {
        // Black is the colour of cells without a known surface. Values stay in the range 0 to 255
        // here and are scaled by KTread_lwo.
        rgb[0] = rgb[1] = rgb[2] = 0;
        if (surface < 1 || surface > int32_t(o.surface_names.size())) return;
        const std::string& name = o.surface_names[size_t(surface - 1)];
        for (const KTlwo_surface& s : o.surfaces)
            if (s.name == name)
                for (int k = 0; k < 3; ++k) rgb[k] = float(s.rgb[k]);
    };
    // Makes a new node even for a point used before, since two polygons that share a point may
    // differ in colour or normal there.
    const auto add_node = [&](int32_t v, const float rgb[3]) {
        const float* p = &o.points[size_t(3 * v)];
        f.xyz.insert(f.xyz.end(), p, p + 3);
        f.rgb.insert(f.rgb.end(), rgb, rgb + 3);
        return int32_t(f.nnodes() - 1);
    };
    const LwoSmooth smooth(o);
    for (int pass = 1; pass <= 3; ++pass) {
        size_t at = 0;
        // at moves on in the loop's step, so cells skipped by continue still have their vertices
        // counted.
        for (size_t k = 0; k < o.counts.size(); at += size_t(o.counts[k]), ++k) {
            const int32_t n = o.counts[k];
            // Pass 1 takes cells of one vertex, pass 2 those of two, pass 3 the rest; cells
            // without vertices are left out in every pass.
            if (n == 0 || (pass < 3 && n != pass) || (pass == 3 && n < 3)) continue;
            float rgb[3];
            colour_of(o.surface_of[k], rgb);
            if (pass == 1) {
                f.points.push_back(add_node(o.vertices[at], rgb));
            } else if (pass == 2) {
                for (int j = 0; j < 2; ++j)
                    f.lines.push_back(add_node(o.vertices[at + size_t(j)], rgb));
            } else {
                f.poly_counts.push_back(n);
                // Mirroring in z turns the winding of a polygon round, so its corners are listed
                // backwards: 0, 1, 2, 3 becomes 3, 2, 1, 0.
                for (int32_t j = n - 1; j >= 0; --j)
                    f.poly_nodes.push_back(add_node(o.vertices[at + size_t(j)], rgb));
            }
        }
    }
    // Needs the finished node list, since it sizes the normals by it and counts back from its end.
    if (smooth.any()) smooth.corner_normals(f);
}

template <typename T>
ArrBlock<T> lwo_block(const std::vector<T>& v) {
    // Copies a vector into a block whose memory can be handed over to a field. When the allocation
    // fails the block tests false, so callers test it before use.
    ArrBlock<T> b;
    if (b.alloc(int64_t(v.size()))) std::copy(v.begin(), v.end(), b.get());
    return b;
}

// Writes the mesh in the order the field needs: node count, coordinates, cell sets emptied, then
// sets and node data added. The arrays are released to the field, which frees them. It stops at
// the first call that fails, returns false, and leaves the field partly set.
bool lwo_write_field(OMobj_id field, LwoField& f) {
    const int64_t n = f.nnodes();
    ArrBlock<float> xyz = lwo_block(f.xyz);
    if (!xyz || FLDset_nnodes(field, n) != 1 || FLDset_nspace(field, 3) != 1 ||
        FLDset_coord(field, xyz.release(), 3 * n, OM_SET_ARRAY_FREE) != 1 ||
        FLDset_ncell_sets(field, 0) != 1)
        return false;
    // Number of the cell set added next. Kinds without cells add no set, so the number is counted
    // and not fixed per kind.
    int index = 0;
    const auto add_set = [&](int code, const std::vector<int32_t>& nodes, int per) {
        if (nodes.empty()) return true;
        OMobj_id set = OMnull_obj;
        ArrBlock<int32_t> conn = lwo_block(nodes);
        // Read before the call chain, as release() gives the block away.
        const int64_t size = conn.size();
        return conn && FLDadd_cell_set(field, fld::cell_by_code(code)->name) == 1 &&
               FLDget_cell_set(field, index++, &set) == 1 &&
               FLDset_ncells(set, int64_t(nodes.size()) / per) == 1 &&
               FLDset_node_connect_n(set, conn.release(), size, OM_SET_ARRAY_FREE) == 1;
    };
    if (!add_set(FLD_CELL_POINT, f.points, 1) || !add_set(FLD_CELL_LINE, f.lines, 2)) return false;
    if (!f.poly_counts.empty()) {
        OMobj_id set = OMnull_obj;
        ArrBlock<int32_t> counts = lwo_block(f.poly_counts);
        ArrBlock<int32_t> conn = lwo_block(f.poly_nodes);
        const int64_t ncounts = counts.size(), nconn = conn.size();
        if (!counts || !conn ||
            FLDadd_cell_set(field, fld::cell_by_code(FLD_CELL_POLYHEDRON)->name) != 1 ||
            FLDget_cell_set(field, index++, &set) != 1 || FLDset_npolys(set, int(ncounts)) != 1 ||
            FLDset_poly_nnodes(set, counts.release(), ncounts, OM_SET_ARRAY_FREE) != 1 ||
            FLDset_poly_connect_n(set, conn.release(), nconn, OM_SET_ARRAY_FREE) != 1)
            return false;
    }
    ArrBlock<float> rgb = lwo_block(f.rgb);
    // Two components are announced when there are normals, which fill the second one below.
    if (!rgb || FLDset_node_data_ncomp(field, f.normals.empty() ? 1 : 2) != 1 ||
        FLDset_node_data_veclen(field, 0, 3) != 1 ||
        FLDset_node_data_id(field, 0, kLwoColourId) != 1 ||
        FLDset_node_data(field, 0, rgb.release(), DTYPE_FLOAT, 3 * n, OM_SET_ARRAY_FREE) != 1)
        return false;
    if (f.normals.empty()) return true;
    // The normals of smooth surfaces come after the colours, which stay the first component.
    ArrBlock<float> normals = lwo_block(f.normals);
    return normals && FLDset_node_data_veclen(field, 1, 3) == 1 &&
           FLDset_node_data_id(field, 1, kLwoNormalId) == 1 &&
           FLDset_node_data(field, 1, normals.release(), DTYPE_FLOAT, 3 * n,
                            OM_SET_ARRAY_FREE) == 1;
}

// Aims an item at its target, then sets its placement on the field's "xform".
void lwo_place(std::vector<stLWSC>& entries, size_t i, OMobj_id xform) {
    // The aimed angles are written back into entries, so items placed later with this one as their
    // parent turn with it.
    KTlwo_transform& t = entries[i].xform;
    if (t.target >= 0) {
        // The old angles must go first, as they would swing the item's origin about when its pivot
        // is not zero.
        t.pitch = t.heading = t.bank = 0;
        Matr4 mo, mt;
        KTlwo_object_matrix(entries, i, mo);
        KTlwo_object_matrix(entries, size_t(t.target), mt);
        const float origin[3] = {0, 0, 0};
        float o[3], d[3];
        // An item's place is where its matrix takes the origin, with the pivot and the parents
        // included.
        MATvec3_mat4_multiply(origin, mo, o);
        MATvec3_mat4_multiply(origin, mt, d);
        for (int k = 0; k < 3; ++k) d[k] -= o[k];
        // A target level beside the item has -z = -0, which must not read as "behind": adding
        // 0 makes it +0, and the item turns only about y.
        const float ahead = -d[2] + 0.0f;
        t.pitch = float(std::atan2(d[1], ahead) * kLwoDegrees);
        // A target one unit to the right and one ahead, d = (1, 0, -1), has ahead = 1, which gives
        // a heading of -45 degrees and a pitch of 0.
        t.heading = float(std::atan2(-d[0], ahead) * kLwoDegrees);
    }
    KTlwo_object_matrix(entries, i, t.matrix);
    float m[4][4];
    // Works on a copy, so that t.matrix keeps the translation which is cleared from m below.
    std::memcpy(m, t.matrix, sizeof m);
    const float xlate[3] = {m[3][0], m[3][1], m[3][2]};
    // The translation is handed over on its own, so it has to leave the matrix or it would be
    // applied twice.
    m[3][0] = m[3][1] = m[3][2] = 0;
    m[0][3] = m[1][3] = m[2][3] = 0;
    // The pivot is already part of the matrix, hence a centre of zero.
    const float center[3] = {0, 0, 0};
    GDxform_set_matrix(xform, m);
    GDxform_set_xlate(xform, xlate);
    GDxform_set_center(xform, center);
}

// Cuts a path down to its last part without the four-character suffix: "a/b/ship.lwo" gives
// "ship". A name without a separator comes back whole. The index is signed, so a string shorter
// than five characters skips the loop instead of wrapping.
std::string lwo_name_of(const std::string& file) {
    const long last = long(file.size()) - 5;
    for (long k = last; k >= 1; --k)
        if (file[size_t(k)] == '\\' || file[size_t(k)] == '/')
            return file.substr(size_t(k) + 1, file.size() - size_t(k) - 1 - 4);
    return file;
}



// Chooses by the suffix, in either case, between one object and a scene with its objects. Returns
// 0, -5 for an unknown suffix or a bad scene, -1 for an object that cannot be opened, or the form
// reader's code. Failures are reported here, so the caller only has to translate the code.
int lwo_read_items(const char* file, FILE* fp, std::vector<LwoItem>& items) {
    std::string suffix = std::strlen(file) >= 4 ? std::string(file + std::strlen(file) - 4) : "";
    for (char& c : suffix) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string why;
    if (suffix == ".lwo") {
        items.push_back({{file, {}}, {}});
        const int r = KTlwo_read_form(fp, items[0].object, &why);
        if (r != 0) lwo_report("\"" + std::string(file) + "\": " + why);
        if (r == 0) lwo_tell_damage(file, "", items[0].object.damage);
        return r;
    }
    if (suffix != ".lws") {
        lwo_report("\"" + std::string(file) +
                   "\" is neither a LightWave object (.lwo) nor a scene (.lws)");
        return -5;
    }
    std::vector<stLWSC> entries;
    std::vector<std::string> damage;
    if (int r = KTlws_parse(fp, entries, &why, &damage); r != 0) {
        lwo_report("\"" + std::string(file) + "\": " + why);
        return r;
    }
    lwo_tell_damage(file, "", damage);
    const std::string scene = "\"" + std::string(file) + "\": ";
    // Filled for the whole scene before any object is read, in the order of the entries, so
    // indices into one hold for the other.
    for (stLWSC& e : entries) items.push_back({std::move(e), {}});
    for (LwoItem& item : items) {
        if (item.entry.file.empty()) continue;  // a null object: a placement without nodes
        std::string path;
        FILE* in = nullptr;
        // in stays null both when the name cannot be expanded and when the file cannot be opened,
        // and one test covers the two.
        if (kt_io::expand_name(item.entry.file.c_str(), path)) in = kt_io::open_input(path);
        if (!in) {
            lwo_report(scene + "Cannot read .lwo \"" + item.entry.file +
                       "\": Cannot open LightWave object (" + kt_io::why_unopened(path, errno) +
                       ")");
            return -1;
        }
        const int r = KTlwo_read_form(in, item.object, &why);
        // Closed before the result is looked at, so the failing path leaves no file open.
        std::fclose(in);
        if (r != 0) {
            lwo_report(scene + "Cannot read .lwo \"" + path + "\": " + why);
            return r;
        }
        lwo_tell_damage(file, path, item.object.damage);
    }
    // The last object's surfaces give their colours and smoothing to the surfaces of the same
    // name in the objects before it.
    if (items.size() > 1)
        for (KTlwo_surface& s : items.back().object.surfaces)
            for (size_t k = 0; k + 1 < items.size(); ++k)
                for (KTlwo_surface& earlier : items[k].object.surfaces)
                    if (earlier.name == s.name) {
                        std::memcpy(earlier.rgb, s.rgb, 3);
                        earlier.smoothing = s.smoothing;
                    }
    return 0;
}

}  // namespace

// The reader's entry point: returns 0, or -1, -21 or -22. It pairs every status range it pushes
// with a pop on each way out, which a new return would have to do as well.
int KTread_lwo(const char* file, FILE* fp, OMobj_id obj, OMobj_id, int) {
    int stop = 0;
    OMstatus_check(5, nullptr, &stop);
    OMpush_status_range(5, 75);
    const kt::om::Params p(obj);
    const OMobj_id fields = p.find("fields");
    std::vector<LwoItem> items;
    int code = 0;
    try {
        // Without a "fields" member there is nowhere to put the result, so nothing is read and the
        // caller gets -21.
        code = OMis_null_obj(fields) ? -2 : lwo_read_items(file ? file : "", fp, items);
    } catch (const std::bad_alloc&) {
        lwo_report("\"" + std::string(file ? file : "") + "\": malloc error");
        code = -3;
    }
    OMpop_status_range();
    // A bad file or scene becomes -21, an object that cannot be opened stays -1, and running out
    // of memory becomes -22.
    if (code != 0) return code == -5 || code == -2 ? -21 : code == -1 ? -1 : -22;
    OMpush_status_range(75, 80);
    std::vector<stLWSC> entries;
    std::vector<LwoField> built(items.size());
    try {
        for (size_t i = 0; i < items.size(); ++i) {
            entries.push_back(items[i].entry);
            KTlwo_object& o = items[i].object;
            // Every third value from index 2 is a z. This has to happen before lwo_build_field,
            // which copies the coordinates and turns the polygons round to suit.
            for (size_t k = 2; k < o.points.size(); k += 3) o.points[k] = -o.points[k];
            KTlwo_transform& t = entries.back().xform;
            // The placement is mirrored along with the points, in the copy held by entries; the
            // matrices are built from that copy.
            t.position[2] = -t.position[2];
            t.pivot[2] = -t.pivot[2];
            t.pitch = -t.pitch, t.heading = -t.heading, t.bank = -t.bank;
            lwo_build_field(o, built[i]);
            // The factor is 1/255, so a colour byte of 255 becomes 1.
            for (float& c : built[i].rgb) c *= 0.003921569f;
        }
    } catch (const std::bad_alloc&) {
        OMpop_status_range();
        lwo_report("\"" + std::string(file) + "\": malloc error");
        return -22;
    }
    int64_t nout = 0;
    // Items without nodes get no field, so null objects count only through the placement of
    // others.
    for (const LwoField& f : built) nout += f.nnodes() > 0;
    // Going through size 0 drops the old elements, so that no field starts with data from an
    // earlier read.
    OMset_array_size(fields, 0);
    OMset_array_size(fields, nout);
    int64_t at = 0;
    for (size_t i = 0; i < built.size(); ++i) {
        if (built[i].nnodes() == 0) continue;
        OMobj_id field = OMnull_obj;
        // at counts fields while i counts items: with a null object in the middle of three, item 2
        // goes to field 1. A field that fails is reported and passed over, and the others are
        // still written.
        if (OMget_array_val(fields, at++, &field, 1) != 1 || !lwo_write_field(field, built[i])) {
            lwo_report("\"" + std::string(file) + "\": cannot set the field of object " +
                       std::to_string(i + 1));
            continue;
        }
        const OMobj_id xform = OMfind_subobj(field, OMstr_to_name("xform"), 0);
        if (OMis_null_obj(xform)) {
            lwo_report("\"" + std::string(file) + "\": cannot get xform of object " +
                       std::to_string(i + 1));
            continue;
        }
        // Takes the item's index and not the field's, since parents and targets refer to entries.
        lwo_place(entries, i, xform);
    }
    OMset_name_str_val(obj, OMstr_to_name("name"), lwo_name_of(file).c_str());
    OMpop_status_range();
    return 0;
}

