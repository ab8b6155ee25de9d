/*
 * Reads picture files into 2-D fields of ARGB bytes and writes such fields, or a caller's bare
 * pixels, back to picture files. A type code, which is the row number in kTypes, ties it together:
 * a read finds the code from the file's first bytes or its extension, a write from its format
 * parameter or its caller. Code 1 goes through the KT image functions; the other usable codes go
 * through a library whose functions are looked up by prefix and word. A module write first settles
 * the file name and the overwrite question, and what it remembers for that question hangs on the
 * object's local_ptr until DVwrite_image_delete frees it.
 */
#include "src/image/image_module.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/file/image.h"
#include "platform/fld/fld.h"
#include "platform/om/params.h"
#include "src/image/image_libs.h"
#include "src/image/image_reader.h"
#include "src/image/image_writer.h"
#include "src/io/file_open.h"
#include "src/io/output_file.h"

namespace {

constexpr const char* kReadUpdate = "DVread_image";
constexpr const char* kReadLib = "DVread image";
constexpr const char* kWrite = "DVwrite image";
// Buffer size for a file name with its terminator. DVwrite_image_update turns away names of 1024
// characters or more, so its copy is not cut short, and add_suffix measures against the same limit
// before it appends.
constexpr int kNameMax = 1024;

// One row per type code. A prefix and a function word together make an exported name, and the
// extension is kept without its dot. Rows 10 to 13 have a name and nothing else, so their codes
// must be stopped before a library name is taken from the row.
struct TypeInfo {
    const char* name;
    const char* reader;  // library file, null: none
    const char* reader_prefix;
    const char* writer;
    const char* writer_prefix;
    const char* extension;
};
// Indexed by type code.
const TypeInfo kTypes[14] = {
    {"<unknown>", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"ZIVX", "zivx", "ziv", "zivx", "ziv", "x"},
    {"BMP", "xpbmp", "bmp", "xpbmp", "bmp", "bmp"},
    {"GIF", "xpgif", "GIF", "xpgif", "GIF", "gif"},
    {"JPEG", "xpjpeg", "jpeg", "xpjpeg", "jpeg", "jpg"},
    {"PBM", "pbm", "pbm", "pbm", "pbm", "pxm"},
    {"SGI Image", "sgiim", "sgiRGB", "sgiim", "sgiRGB", "rgb"},
    {"Sun Raster", "sunrs", "SunRas", "null", "NULL", "imx"},
    {"TIFF", "xptiff", "TIFF", "xptiff", "TIFF", "tif"},
    {"PNG", "xppng", "PNG", "xppng", "PNG", "png"},
    {"PostScript", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Utah RLE", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"compressed", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"gzip compressed", nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The text goes in as an argument of "%s", so a percent sign in a file name is not taken for a
// format directive.
void report(const char* routine, const std::string& text) {
    ERRverror(routine, ERR_ERROR, "%s", text.c_str());
}

// Both arguments must be non-null, as they are joined into a std::string; callers pass names from
// rows that have a library.
std::string library_refusal(const char* lib, const char* type) {
    return std::string("Cannot open library '") + lib + "'.  This program has no library for " +
           type + " files.";
}

// Joins prefix and word, so "TIFF" and "GetWidth" look up "TIFFGetWidth", and gives null when the
// library lacks it. Nothing checks the cast: F has to be the type image_libs.h gives for that
// word, or the call is undefined.
template <typename F>
F function(const dvimg::Library* lib, const char* prefix, const char* word) {
    const std::string name = std::string(prefix) + word;
    return reinterpret_cast<F>(dvimg::find_function(lib, name.c_str()));
}

// The library's own reason after a failed call, appended to the module's message; empty when
// the library reported it itself.
bool library_reported(const dvimg::Library* lib, const char* prefix, void* handle,
                      std::string& message) {
    // There are three outcomes. A reason is appended and false returned, so the caller reports the
    // longer message; a GetError that answers null gives true, so the caller stays quiet and the
    // user sees one report; a library without GetError gives false, so the plain message still
    // goes out. The handle must still be open here.
    auto get_error = function<dvimg::GetErrorFn>(lib, prefix, "GetError");
    const char* why = get_error && handle ? get_error(handle) : nullptr;
    if (why) {
        message += ": ";
        message += why;
        return false;
    }
    return get_error != nullptr;
}

// ---- reading ----

// Shapes "out" as a width x height picture of ARGB bytes and hands out its pixel array.
bool set_image_field(OMobj_id out, int width, int height, ArrBlock<uint8_t>& data,
                     std::string& message) {
    // Widened to 64 bits before multiplying: a 65536 x 65536 picture has 4294967296 nodes, which
    // an int cannot hold.
    const int64_t w = width, h = height;
    const int64_t dims[2] = {w, h};
    if (FLDset_nspace(out, 2) != 1) return message = "Error setting nspace", false;
    if (FLDset_ndim(out, 2) != 1) return message = "Error setting ndim", false;
    if (FLDset_rspace(out, 2) != 1) return message = "Error setting rspace", false;
    if (FLDset_nnodes(out, w * h) != 1) return message = "Error setting nnodes", false;
    if (FLDset_dims(out, dims) != 1) return message = "Error setting dims", false;
    {
        // Two corner points of two coordinates each, hence at least 4 floats: a 640 x 480 picture
        // runs from (0, 0) to (639, 479), one unit between neighbouring pixels.
        ArrBlock<float> points;
        int64_t n = 0;
        if (FLDget_points(out, points.out(), &n, OM_GET_ARRAY_WR) != 1 || !points || n < 4)
            return message = "Error getting points", false;
        points[0] = 0.0f;
        points[1] = 0.0f;
        points[2] = static_cast<float>(w - 1);
        points[3] = static_cast<float>(h - 1);
    }
    if (FLDset_node_data_ncomp(out, 1) != 1) return message = "Error setting node ncomps", false;
    if (FLDset_node_data_id(out, 0, FLD_ID_BYTE_COLORS) != 1)
        return message = "Error setting comp id", false;
    if (FLDset_node_data_veclen(out, 0, 4) != 1)
        return message = "Error setting comp veclen", false;
    // The array is accepted only as bytes and with room for w * h * 4 of them, because the callers
    // fill it by size without a further check.
    int type = DTYPE_BYTE;
    int64_t n = 0;
    if (FLDget_node_data(out, 0, &type, data.out(), &n, OM_GET_ARRAY_WR) != 1 || !data ||
        type != DTYPE_BYTE || n < w * h * 4)
        return message = "Error getting node data array", false;
    return true;
}

// The runtime's formats are decoded straight into the field's pixel array: a large picture is
// held once, not once decoded and again in the field. → 1 with the size, or 0 after one report
// naming the file.
int read_into_field(const char* file, int flip, OMobj_id out, int* width, int* height) {
    ArrBlock<uint8_t> data;
    // The field can be shaped only once the picture's size is known, so the reader calls back with
    // it and gets the field's own array, or null if shaping failed. The lambda holds "data" by
    // reference, which keeps the array held while the pixels are written.
    const std::function<unsigned char*(int, int)> room = [&](int w, int h) -> unsigned char* {
        std::string unused;  // the reader says it has no room, naming the file
        return set_image_field(out, w, h, data, unused) ? data.get() : nullptr;
    };
    int dims[2] = {0, 0};
    // The argument is the reverse of the module's flip: flip 1 passes 0, and flip 0 passes 1.
    const int ok = UTILread_image_into(file, flip ? 0 : 1, room, dims);
    data.reset();  // commits the pixels
    // The array has been let go by now on failure as well, and the caller's width and height are
    // left untouched.
    if (ok != 1) return 0;
    *width = dims[0];
    *height = dims[1];
    return 1;
}

// Runs the reader library of the code → 1 with the size, or 0 after one report.
int read_from_lib(int code, const char* file, int flip, OMobj_id out, int* width, int* height) {
    // The code must belong to a row with a reader, because its names are used unchecked below.
    // DVread_image_update sends 2 to 9 here.
    const TypeInfo& t = kTypes[code];
    const dvimg::Library* lib = dvimg::load_library(t.reader);
    if (!lib) {
        report(kReadLib, library_refusal(t.reader, t.name));
        return 0;
    }
    if (dvimg::decodes_into(lib)) return read_into_field(file, flip, out, width, height);
    // The TIFF functions for opening and closing are TIFFBegin and TIFFEnd; the other prefixes use
    // Open and Close.
    const char* open_word = std::strcmp(t.reader_prefix, "TIFF") == 0 ? "Begin" : "Open";
    const char* close_word = std::strcmp(t.reader_prefix, "TIFF") == 0 ? "End" : "Close";
    auto open = function<dvimg::OpenFn>(lib, t.reader_prefix, open_word);
    if (!open) return report(kReadLib, "Cannot find Open function in library"), 0;
    void* handle = open(file, 1);
    // Without a handle there is nothing to close and no GetError to ask, so this failure can
    // return at once.
    if (!handle) return report(kReadLib, std::string("Cannot open file ") + file), 0;
    auto close = function<dvimg::CloseFn>(lib, t.reader_prefix, close_word);
    // From here on a failure fills in the message instead of returning, so that every path reaches
    // the one place that closes the handle, releases the array and reports. An empty message at
    // the end means success.
    std::string message;
    bool quiet = false;
    ArrBlock<uint8_t> data;
    auto get_width = function<dvimg::GetSizeFn>(lib, t.reader_prefix, "GetWidth");
    auto get_height = function<dvimg::GetSizeFn>(lib, t.reader_prefix, "GetHeight");
    auto get_argb = function<dvimg::GetArgbFn>(lib, t.reader_prefix, "GetARGBImage");
    unsigned char* pixels = nullptr;
    // These start at zero because the results of GetWidth and GetHeight are not looked at: a size
    // that was never filled in then fails the test for w < 1 or h < 1.
    int w = 0, h = 0;
    if (!close) {
        message = "Cannot find Close function in library";
    } else if (!get_width) {
        message = "Cannot find GetWidth function in library";
    } else if (!get_height) {
        message = "Cannot find GetHeight function in library";
    } else if (!get_argb) {
        message = "Cannot find GetARGBImage function in library";
    } else if (get_width(handle, &w), get_height(handle, &h),
               get_argb(handle, &pixels) == 0 || !pixels || w < 1 || h < 1) {
        message = std::string("Failure accessing ARGB data");
        quiet = library_reported(lib, t.reader_prefix, handle, message);
    } else if (!set_image_field(out, w, h, data, message)) {
        message += "; Failure setting field data";
    } else {
        // Bytes in one row, 2560 for a width of 640. It is a size_t so that the offsets below are
        // not worked out in int.
        const size_t row = size_t(w) * 4;
        if (flip) {
            std::memcpy(data.get(), pixels, row * size_t(h));
        } else {
            // The library gives the top row first, and flip 0 stores the rows in reverse. With h =
            // 3, row 0 goes to place 2, row 1 stays and row 2 goes to place 0.
            for (int y = 0; y < h; ++y)
                std::memcpy(data.get() + size_t(h - 1 - y) * row, pixels + size_t(y) * row, row);
        }
    }
    // This has to follow the copy, since the pixels belong to the library until Close. Any reason
    // from GetError has already been copied into the message.
    if (close) close(handle);
    data.reset();  // commits the pixels
    if (!message.empty()) {
        if (!quiet) report(kReadLib, message);
        return 0;
    }
    *width = w;
    *height = h;
    return 1;
}

// The program's own format, through its own reader.
int read_zivx(const char* file, OMobj_id obj, OMobj_id out, int seq, int* width, int* height) {
    std::string name;
    FILE* fp = kt_io::expand_name(file, name) ? kt_io::open_input(name) : nullptr;
    if (!fp) {
        report(kReadUpdate, std::string("Cannot open file: ") + file);
        return 0;
    }
    // The stream is opened and closed here; KTread_image works on it in between and fills "out"
    // itself. A negative result is passed on as 0 with no message added.
    const int r = KTread_image(file, fp, obj, out, seq);
    std::fclose(fp);
    if (r < 0) return 0;
    // The size is taken back from the finished field, as the reader's result does not carry it.
    ArrBlock<int64_t> dims;
    int nd = 0;
    if (FLDget_dims(out, dims.out(), &nd) != 1 || nd < 2) return 0;
    *width = int(dims[0]);
    *height = int(dims[1]);
    return 1;
}

// ---- writing ----

// What the writer remembers of its last write.
struct DVwrite_image_state {
    // Comes from strdup, so it is released with free, while the struct itself is made with new and
    // released with delete.
    char* filename = nullptr;
    int values[9] = {};  // input sequence, type code, flip, filetype, depth, colortype,
                         // compresstype, compressqual, reducetype
};

// The settings of one write. The code is a kTypes row, not the module's format number, which is
// one lower. DVwrite_image_pixels relies on the defaults for what it does not set.
struct WriteParams {
    int seq = 0, code = 0, flip = 1, filetype = 0, depth = 0, colortype = 0, compresstype = 0,
        compressqual = 0, reducetype = 0;
};

// Offers the type's extension for a name that has no "." at all.
void add_suffix(char* name, int code) {
    if (std::strchr(name, '.')) return;
    std::string ext = kTypes[code].extension;
    bool upper = false, lower = false;
    for (const char* p = name; *p; ++p) {
        upper = upper || std::isupper(static_cast<unsigned char>(*p));
        lower = lower || std::islower(static_cast<unsigned char>(*p));
    }
    // The extension follows the case of the name: "PLATE" is offered ".PNG", while "Plate" or a
    // name without letters is offered ".png".
    if (upper && !lower)
        for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A refusal leaves the name as it is, and the write goes on without an extension.
    if (!ERRsync_yesno_dialog(1, "Write Image", "No file extension, OK to add '.%s'?", ext.c_str()))
        return;
    // The 2 stands for the dot and the terminator. With "png", a name of 1019 characters just fits
    // the 1024 bytes, and a longer one is kept unchanged after a report.
    if (std::strlen(name) + ext.size() + 2 > size_t(kNameMax)) {
        report(kWrite, "Extension is not added: filename is too long.");
        return;
    }
    std::strcat(name, ".");
    std::strcat(name, ext.c_str());
}

bool file_exists(const char* name) {
    std::string expanded;
    if (!kt_io::expand_name(name, expanded)) return false;
    // Only a regular file counts: opening a pipe to look would wait for a writer.
    FILE* fp = kt_io::open_input(expanded);
    if (!fp) return false;
    std::fclose(fp);
    return true;
}

// 1 when the write may go ahead.
bool check_file(OMobj_id obj, const char* name, const WriteParams& p) {
    // Asks before an existing file is overwritten, except when the name and all nine values equal
    // those remembered from last time. A write to a new name is remembered too, so repeating it
    // does not ask about the file it made itself. A new input sequence counts as a change and asks
    // again.
    const bool exists = file_exists(name);
    const OMobj_id ptr_id = kt::om::Params(obj).find("local_ptr");
    if (OMis_null_obj(ptr_id)) return true;
    void* held = nullptr;
    if (OMget_ptr_val(ptr_id, &held, 0) == -1) return true;
    auto* state = static_cast<DVwrite_image_state*>(held);
    const bool had = state != nullptr;
    if (!state) {
        // The object keeps this state through local_ptr from one update to the next, and
        // DVwrite_image_delete frees it.
        state = new DVwrite_image_state;
        OMset_ptr_val(ptr_id, state, 0);
    }
    // Must keep the order and number of DVwrite_image_state::values, because the two are compared
    // and copied as raw memory. A new write setting has to be added to both, or changing it would
    // go unnoticed.
    const int now[9] = {p.seq,       p.code,         p.flip,         p.filetype,  p.depth,
                        p.colortype, p.compresstype, p.compressqual, p.reducetype};
    if (exists && had && state->filename && std::strcmp(state->filename, name) == 0 &&
        std::memcmp(state->values, now, sizeof now) == 0)
        return true;
    std::free(state->filename);
    state->filename = strdup(name);
    std::memcpy(state->values, now, sizeof now);
    if (!exists) return true;
    return ERRsync_yesno_dialog(1, "Write Image", "File '%s' exists, OK to overwrite?", name) != 0;
}

// The checked input: width, height, and its pixels as ARGB (a copy for grey input).
struct InputImage {
    int width = 0, height = 0;
    // Holds the field's array for as long as this struct lives. For colour input pixels() points
    // straight into it, so the struct must outlive the write.
    ArrBlock<uint8_t> values;
    std::vector<unsigned char> argb;  // grey expanded
    const unsigned char* given = nullptr;  // pixels handed in by a caller
    // The caller's pixels come first, then the expanded grey copy, then the field's own array,
    // which already is ARGB.
    const unsigned char* pixels() const {
        if (given) return given;
        return argb.empty() ? values.get() : argb.data();
    }
};

// Accepts a 2-D field in 2-D space with one byte component, either colours of 4 bytes or scalars
// of 1. On failure the message names the first condition not met, and the caller reports it.
bool get_field(OMobj_id in, InputImage& img, std::string& message) {
    int64_t nnodes = 0;
    if (FLDget_nnodes(in, &nnodes) != 1) return message = "Can't get nnodes", false;
    int ndim = 0;
    if (FLDget_ndim(in, &ndim) != 1) return message = "Can't get ndim", false;
    if (ndim != 2) return message = "ndim must equal 2", false;
    int64_t w = 0, h = 0;
    {
        ArrBlock<int64_t> dims;
        int nd = 0;
        if (FLDget_dims(in, dims.out(), &nd) != 1 || !dims || nd < 2)
            return message = "Can't get dims", false;
        w = dims[0];
        h = dims[1];
    }
    int nspace = 0;
    if (FLDget_nspace(in, &nspace) != 1) return message = "Can't get nspace", false;
    if (nspace != 2) return message = "nspace must equal 2", false;
    {
        ArrBlock<float> points;
        int64_t n = 0;
        // The coordinates are not used; fetching them just makes sure that the field has some.
        if (FLDget_points(in, points.out(), &n, OM_GET_ARRAY_RD) != 1)
            return message = "Can't get points", false;
    }
    int ncomp = 0;
    if (FLDget_node_data_ncomp(in, &ncomp) != 1)
        return message = "Can't get ncomp in node data", false;
    if (ncomp != 1) return message = "ncomp of node data must be 1", false;
    int type = 0;
    if (FLDget_node_data_type(in, 0, &type) != 1)
        return message = "Can't get type in node data", false;
    if (type != DTYPE_BYTE) return message = "Sorry, can only write BYTE data currently", false;
    int veclen = 0;
    if (FLDget_node_data_veclen(in, 0, &veclen) != 1)
        return message = "Can't get veclen of node data", false;
    int id = 0;
    // A component with no id, or with id 0, is taken as grey and must have one value per node.
    // Four values without the colour id are therefore refused.
    if (FLDget_node_data_id(in, 0, &id) == 1 && id != 0) {
        if (id != FLD_ID_BYTE_COLORS) return message = "id must be RGB when data has an id", false;
        if (veclen != 4) return message = "veclen of RGB data must be 4", false;
    } else if (veclen != 1) {
        return message = "veclen of scalar data must be 1", false;
    }
    // The limits come first, so the product fits 64 bits, and both sides fit the int that the
    // libraries take.
    if (w < 1 || h < 1 || w > INT32_MAX || h > INT32_MAX || w * h > nnodes)
        return message = "Can't get dims", false;
    // Checked by the array's real length as well: 640 x 480 needs 307200 bytes as grey and 1228800
    // as colours.
    int64_t n = 0;
    int got_type = DTYPE_BYTE;
    if (FLDget_node_data(in, 0, &got_type, img.values.out(), &n, OM_GET_ARRAY_RD) != 1 ||
        !img.values || n < w * h * veclen)
        return message = "Can't get node data array", false;
    img.width = int(w);
    img.height = int(h);
    if (veclen == 1) {
        // Grey values become colours with alpha 0.
        try {
            // Four bytes per pixel can be a large request, so running out of memory becomes an
            // ordinary message instead of an exception leaving the module.
            img.argb.resize(size_t(w) * size_t(h) * 4);
        } catch (const std::bad_alloc&) {
            return message = "DVwrite_image: failure allocating ARGB data", false;
        }
        // A grey value of 200 becomes the bytes 0, 200, 200, 200.
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
            const unsigned char g = img.values[i];
            img.argb[4 * i] = 0;
            img.argb[4 * i + 1] = img.argb[4 * i + 2] = img.argb[4 * i + 3] = g;
        }
    }
    return true;
}

int write_pixels_to_lib(const char* file, const InputImage& img, const WriteParams& p);

// The library is looked up before the field is examined, so an unavailable format is reported as
// such whatever the input. The local image keeps the field's array held until the write returns.
int write_to_lib(const char* file, OMobj_id in, const WriteParams& p) {
    InputImage img;
    std::string message;
    const TypeInfo& t = kTypes[p.code];
    if (!dvimg::load_library(t.writer)) {
        report(kWrite, library_refusal(t.writer, t.name));
        return 0;
    }
    if (!get_field(in, img, message)) {
        report(kWrite, message + "; Invalid field data");
        return 0;
    }
    return write_pixels_to_lib(file, img, p);
}

int write_pixels_to_lib(const char* file, const InputImage& img, const WriteParams& p) {
    const TypeInfo& t = kTypes[p.code];
    const dvimg::Library* lib = dvimg::load_library(t.writer);
    if (!lib) {
        report(kWrite, library_refusal(t.writer, t.name));
        return 0;
    }
    const bool tiff = std::strcmp(t.writer_prefix, "TIFF") == 0;
    auto open = function<dvimg::OpenFn>(lib, t.writer_prefix, tiff ? "Begin" : "Open");
    if (!open) return report(kWrite, "Cannot find Open function in library"), 0;
    auto close = function<dvimg::CloseFn>(lib, t.writer_prefix, tiff ? "End" : "Close");
    // Looked up before the file is opened, so that no handle exists without the means to close it.
    if (!close) return report(kWrite, "Cannot find Close function in library"), 0;
    std::string message;
    void* handle = open(file, 2);
    if (!handle) return report(kWrite, std::string("File open failed: ") + file), 0;
    bool quiet = false;
    struct IntSetter {
        const char* word;
        int value;
    };
    // The size and the file settings are handed over before the pixels, since SetARGBImage writes
    // the whole file. A missing function ends the loop with a message, and the handle is still
    // closed below.
    const IntSetter setters[] = {{"SetWidth", img.width},
                                 {"SetHeight", img.height},
                                 {"SetFileType", p.filetype},
                                 {"SetDepth", p.depth},
                                 {"SetColorType", p.colortype}};
    for (const IntSetter& s : setters) {
        auto fn = function<dvimg::SetIntFn>(lib, t.writer_prefix, s.word);
        if (!fn) {
            message = std::string("Cannot find ") + s.word + " function in library";
            break;
        }
        fn(handle, s.value);
    }
    if (message.empty()) {
        auto compression =
            function<dvimg::SetCompressionFn>(lib, t.writer_prefix, "SetCompressionType");
        auto reduction = function<dvimg::SetIntFn>(lib, t.writer_prefix, "SetReductionType");
        auto set_argb = function<dvimg::SetArgbFn>(lib, t.writer_prefix, "SetARGBImage");
        // All three functions must be found before the first is called, so a library lacking one
        // of them is not asked to write.
        if (!compression) {
            message = "Cannot find SetCompressionType function in library";
        } else if (!reduction) {
            message = "Cannot find SetReductionType function in library";
        } else if (!set_argb) {
            message = "Cannot find SetARGBImage function in library";
        } else {
            // Both must come before SetARGBImage, which writes the file with whatever has been set
            // by then.
            compression(handle, p.compresstype, p.compressqual);
            reduction(handle, p.reducetype);
            if (set_argb(handle, img.pixels(), p.flip) == 0) {
                message = "Failure setting ARGB data";
                // Asked while the handle is still open; close comes after.
                quiet = library_reported(lib, t.writer_prefix, handle, message);
            }
        }
    }
    close(handle);
    if (!message.empty()) {
        if (!quiet) report(kWrite, message);
        return 0;
    }
    return 1;
}

// The program's own format, through its own writer.
int write_zivx(const char* file, OMobj_id in) {
    kt_io::OutputFile out = kt_io::OutputFile::open(file, "wb");
    if (!out) {
        report(kWrite, std::string("File open failed: ") + file + ": " + out.why());
        return 0;
    }
    if (KTwrite_image(out.stream(), in) != 1) return 0;  // dropped: the old file stays
    // The write counts as done only when close succeeds, so its result decides between 1 and 0.
    if (!out.close()) {
        report(kWrite, std::string("could not write all of ") + file + ": " + out.why());
        return 0;
    }
    return 1;
}

}  // namespace

// Returns a kTypes row from 1 to 13, or one of the two kDVimage codes. The leading bytes are tried
// first and the extension last, so a PNG file named "a.x" is still found as PNG.
int DVread_image_file_type(const char* path) {
    std::string name;
    FILE* fp = path && kt_io::expand_name(path, name) ? kt_io::open_input(name) : nullptr;
    if (!fp) return kDVimageCantOpen;
    unsigned char b[8] = {};
    const size_t got = std::fread(b, 1, sizeof b, fp);
    std::fclose(fp);
    // A file under 8 bytes is unknown whatever its extension. Past this line every byte of the
    // buffer comes from the file.
    if (got < sizeof b) return kDVimageUnknown;
    if (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0) return 3;
    switch (b[0]) {
        case 'B':
            if (b[1] == 'M') return 2;
            break;
        case 0xFF:
            if (b[1] == 0xD8 && b[2] == 0xFF) return 4;
            break;
        case 'P':
            if (b[1] >= '1' && b[1] <= '6') return 5;
            break;
        // The same two signature bytes are accepted in either order, here and in the 0xDA case.
        case 0x01:
            if (b[1] == 0xDA) return 6;
            break;
        case 0xDA:
            if (b[1] == 0x01) return 6;
            break;
        case 0x59:
            // The mask drops the top bit of the second and fourth bytes, so 0x26 and 0xA6 both
            // match, as do 0x15 and 0x95.
            if ((b[1] & 0x7F) == 0x26 && b[2] == 0x6A && (b[3] & 0x7F) == 0x15) return 7;
            break;
        // "II" and "MM" are TIFF's marks for little-endian and big-endian files.
        case 'I':
            if (b[1] == 'I') return 8;
            break;
        case 'M':
            if (b[1] == 'M') return 8;
            break;
        case 0x89:
            if (b[1] == 'P' && b[2] == 'N' && b[3] == 'G') return 9;
            break;
        case '%':
            if (b[1] == '!') return 10;
            break;
        case 0x52:
            if (b[1] == 0xCC) return 11;
            break;
        // Compressed files are recognised so that the refusal can name them; codes 10 and above
        // are not read.
        case 0x1F:
            if (b[1] == 0x9D) return 12;
            if (b[1] == 0x8B) return 13;
            break;
        default:
            break;
    }
    // Type 1 has no signature test here and is known by its extension alone, the part after the
    // last dot, as "x" or "X".
    const char* dot = std::strrchr(path, '.');
    if (dot && (std::strcmp(dot + 1, "x") == 0 || std::strcmp(dot + 1, "X") == 0)) return 1;
    return kDVimageUnknown;
}

const char* DVread_image_type_name(int code) {
    // Any int may be passed: what lies outside 1 to 13 gets the text of row 0 without touching the
    // table.
    return code >= 1 && code <= 13 ? kTypes[code].name : "<unknown>";
}

int DVread_image_update(OMobj_id obj, int /*event_mask*/, int seq) {
    const kt::om::Params p(obj);
    const std::optional<std::string> file = p.get_string("filename");
    // No file name is not an error worth a message: the update just ends with 0.
    if (!file || file->empty()) return 0;
    const int flip = p.get("flip", 1);
    const int format = p.get("format", 0);
    const OMobj_id out = p.find("out");
    // A format outside 0 to 9 selects no valid type, which only a file of no known type
    // matches.
    const int selected = format >= 1 && format <= 9 ? format : 0;
    const int found = DVread_image_file_type(file->c_str());
    // Saved at once, before later calls can change errno; the message for an unopened file needs
    // it.
    const int open_errno = errno;
    const int found_name = found > 0 ? found : 0;
    // Format 0 takes the file as it is found. Otherwise the two must agree: format 9 (PNG) with a
    // JPEG file, code 4, is refused, and so is format 12, which counts as selected type 0.
    if (format != 0 && selected != found_name) {
        ERRverror(kReadUpdate, ERR_ERROR,
                  "Not read: format selected is '%s', but file is of format '%s'? (%s)",
                  DVread_image_type_name(selected), DVread_image_type_name(found_name),
                  file->c_str());
        return 0;
    }
    if (found == kDVimageCantOpen) {
        std::string name;
        kt_io::expand_name(file->c_str(), name);
        ERRverror(kReadUpdate, ERR_ERROR, "Cannot open file: %s (%s)", file->c_str(),
                  kt_io::why_unopened(name, open_errno).c_str());
        return 0;
    }
    if (found == kDVimageUnknown) {
        ERRverror(kReadUpdate, ERR_ERROR, "File is of unknown format: %s", file->c_str());
        return 0;
    }
    // These rows have no reader library, so read_from_lib would be given a null name.
    if (found >= 10) {
        ERRverror(kReadUpdate, ERR_ERROR, "File format is not supported (%s: %s)",
                  DVread_image_type_name(found), file->c_str());
        return 0;
    }
    int width = 0, height = 0;
    const int ok = found == 1 ? read_zivx(file->c_str(), obj, out, seq, &width, &height)
                              : read_from_lib(found, file->c_str(), flip, out, &width, &height);
    if (!ok) return 0;
    char info[256];
    // Gives, for example, "PNG 640x480". It is set after a successful read, so a failed one leaves
    // the earlier text.
    std::snprintf(info, sizeof info, "%s %dx%d", DVread_image_type_name(found), width, height);
    OMset_str_val(p.find("info"), info);
    return 1;
}

int DVwrite_image_update(OMobj_id obj, int /*event_mask*/, int /*seq*/) {
    const kt::om::Params p(obj);
    const OMobj_id in = p.object("in");
    WriteParams wp;
    // Kept so that check_file can tell a changed input from a repeated write.
    wp.seq = OMget_obj_seq(p.find("in"), OMnull_obj, 3);
    const std::optional<std::string> file = p.get_string("filename");
    // A name of 1023 characters is the longest that fits the buffer with its terminator; a longer
    // or empty one ends the update without a message.
    if (!file || file->empty() || file->size() >= size_t(kNameMax)) return 0;
    char name[kNameMax];
    std::snprintf(name, sizeof name, "%s", file->c_str());
    const int format = p.get("format", 0);
    if (format < 0 || format > 8) {
        report(kWrite, "Not written: file format is not supported.");
        return 0;
    }
    // The writer's formats start at 0 and the codes at 1, so format 8 is PNG, code 9. The reader's
    // format parameter is the code itself, with 0 for no choice, so the same number means
    // different types in the two modules.
    wp.code = format + 1;
    wp.flip = p.get("flip", 1);
    wp.filetype = p.get("filetype", 0);
    wp.depth = p.get("depth", 0);
    wp.colortype = p.get("colortype", 0);
    wp.compresstype = p.get("compresstype", 0);
    // Read as a real number and cut to a whole one: 74.9 becomes 74.
    wp.compressqual = static_cast<int>(p.get("compressqual", 0.0));
    wp.reducetype = p.get("reducetype", 0);
    // Comes before the overwrite check, so that the question is about the name really written.
    add_suffix(name, wp.code);
    if (p.get("overwrite", 0) == 0 && !check_file(obj, name, wp)) return 0;
    // Row 7 can be read but not written; its writer entries name no real library.
    if (wp.code == 7) {
        report(kWrite, "Not written: file format is not supported.");
        return 0;
    }
    if (OMis_null_obj(in)) {
        report(kWrite, "Invalid field data");
        return 0;
    }
    return wp.code == 1 ? write_zivx(name, in) : write_to_lib(name, in, wp);
}

// Frees what check_file made and clears the pointer, so a second call finds null and does nothing.
// A file name that was never set is null, which free accepts.
int DVwrite_image_delete(OMobj_id obj, int /*event_mask*/, int /*seq*/) {
    const OMobj_id ptr_id = kt::om::Params(obj).find("local_ptr");
    if (OMis_null_obj(ptr_id)) return 1;
    void* held = nullptr;
    if (OMget_ptr_val(ptr_id, &held, 0) != 1) return 1;
    if (auto* state = static_cast<DVwrite_image_state*>(held)) {
        std::free(state->filename);
        delete state;
    }
    OMset_ptr_val(ptr_id, nullptr, 0);
    return 1;
}

// Takes the suffix without its dot and in any case, so "PNG" gives 9, and returns 0 for null or an
// unknown one. The result may be 7, which DVwrite_image_pixels refuses.
int DVimage_code_of_suffix(const char* suffix) {
    if (!suffix) return 0;
    for (int code = 1; code <= 9; ++code) {
        const char* ext = kTypes[code].extension;
        if (ext && ::strcasecmp(ext, suffix) == 0) return code;
    }
    // The table holds one spelling for each type, "jpg" and "tif", so the longer ones are matched
    // here.
    if (::strcasecmp(suffix, "jpeg") == 0) return 4;
    if (::strcasecmp(suffix, "tiff") == 0) return 8;
    return 0;
}

// Writes a caller's pixels without a field, an extension offer or an overwrite question. The array
// must hold width * height * 4 bytes of ARGB and stay valid during the call; its length cannot be
// checked here.
int DVwrite_image_pixels(const char* file, int code, int width, int height,
                         const unsigned char* argb, int quality) {
    if (!file || !*file || !argb || width < 1 || height < 1) {
        report(kWrite, "Invalid field data");
        return 0;
    }
    if (code < 1 || code > 9 || code == 7) {
        report(kWrite, "Not written: file format is not supported.");
        return 0;
    }
    if (code == 1) {
        kt_io::OutputFile out = kt_io::OutputFile::open(file, "wb");
        if (!out) {
            report(kWrite, std::string("File open failed: ") + file + ": " + out.why());
            return 0;
        }
        // A side above KTziv_max_side adds the size limit to the message; other failures get the
        // plain text. Returning without close() drops the output, as in write_zivx.
        if (KTwrite_image_pixels(out.stream(), width, height, argb) != 1) {
            report(kWrite, std::string("could not write all of ") + file +
                               (width > KTziv_max_side || height > KTziv_max_side
                                    ? ": a ZIV image is 65535 x 65535 at most"
                                    : ""));
            return 0;
        }
        if (!out.close()) {
            report(kWrite, std::string("could not write all of ") + file + ": " + out.why());
            return 0;
        }
        return 1;
    }
    InputImage img;
    img.width = width;
    img.height = height;
    // Makes pixels() return the caller's array, so nothing is copied.
    img.given = argb;
    WriteParams wp;
    wp.code = code;
    // The first row given is the top of the picture. Apart from the quality, the other settings
    // stay 0.
    wp.flip = 1;
    wp.compressqual = quality;
    return write_pixels_to_lib(file, img, wp);
}
