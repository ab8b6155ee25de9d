/*
 * Reads pictures in eight file formats and writes seven of them, behind a table of libraries whose
 * functions are found by name and called through plain pointers. load_library picks a row of the
 * table, find_function matches a name against that row, and the Handle that Open returns carries
 * all state until Close. A reading Handle decodes the whole file at the first request for width,
 * height or pixels. A writing Handle collects size and options first and writes the whole file
 * inside SetARGBImage, so the setters must run before it. Pixels in memory take four bytes each:
 * alpha, red, green, blue. A failure leaves its reason in the Handle, where GetError finds it.
 */
#include "src/image/image_libs.h"

#include <gif_lib.h>
// jpeglib.h uses FILE without declaring it.
#include <cstdio>
#include <jpeglib.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file/image.h"
#include "src/io/file_open.h"
#include "src/io/output_file.h"

namespace dvimg {

struct Handle;

namespace {

// No picture beyond this many pixels is read or written: 1 GiB of pixels in memory, far beyond
// any real picture, and far below what a hostile size field could ask for.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

}  // namespace

// What a library keeps between its Open and its Close.
struct Handle {
    // Points into the static table kLibraries, so it is not freed with the Handle.
    const Library* lib = nullptr;
    const char* format = "";  // the format's name, for the reasons
    std::string path;         // as given (for the messages)
    std::string name;         // with the platform variables expanded
    // 1 reads and 2 writes; open_fn refuses anything else.
    int mode = 0;
    // Filled by the decoder when reading, by SetWidth and SetHeight when writing.
    int width = 0, height = 0;
    // Of these, the TIFF writer reads compresstype and the JPEG writer reads compressqual.
    int filetype = 0, depth = 0, colortype = 0, compresstype = 0, compressqual = 0, reducetype = 0;
    // Owned by the Handle until close_fn frees it. GetARGBImage hands out this same pointer, so
    // the caller's view of the pixels ends with Close. A decoder that fails halfway may leave it
    // allocated; close_fn frees it then too.
    unsigned char* pixels = nullptr;  // what the reader decoded (malloc)
    std::string why;
    // While this is set, get_error_fn returns null, so the caller does not print a second message.
    bool reported = false;  // the reason went out already
    bool tried = false;     // the reader decoded (or failed to) already
    bool decoded = false;

    // Returns false so that a bool function can record the reason and give up in one statement. A
    // later call replaces the earlier reason.
    bool fail(const std::string& reason) {
        why = "\"" + path + "\": " + reason;
        return false;
    }
};

namespace {

std::string size_text(int64_t w, int64_t h) {
    return std::to_string(w) + " x " + std::to_string(h);
}

// The picture's size for a writer: false with the reason when the format cannot hold it.
bool sizes_fit(Handle& h, int64_t max_side) {
    // This test comes first because the writers below size their row buffers from width and height
    // and assume at least one pixel.
    if (h.width < 1 || h.height < 1)
        return h.fail("its size (" + size_text(h.width, h.height) + ") is not at least 1 x 1");
    if (h.width > max_side || h.height > max_side)
        return h.fail("its size (" + size_text(h.width, h.height) + ") is more than a " + h.format +
                      " file can hold (" + std::to_string(max_side) +
                      " pixels per side at most); nothing was written");
    // The product is taken in 64 bits: two sides of 65535 give about 4.29 billion, more than an
    // int holds.
    if (int64_t(h.width) * h.height > kMaxPixels)
        return h.fail("its size (" + size_text(h.width, h.height) + ") is too large");
    return true;
}

// The picture's size for a reader: false with the reason when it cannot be held.
bool sizes_readable(Handle& h, int64_t w, int64_t ht) {
    if (w < 1 || ht < 1 || w * ht > kMaxPixels)
        return h.fail("its size (" + size_text(w, ht) + ") cannot be read");
    h.width = int(w);
    h.height = int(ht);
    // Four bytes per pixel, so 100 x 50 pixels take 20000 bytes. The memory is not cleared; a
    // decoder must fill each pixel before it reports success. The other decoders rely on this call
    // for h.pixels, only runtime_decode gets its buffer elsewhere.
    h.pixels = static_cast<unsigned char*>(std::malloc(size_t(w) * size_t(ht) * 4));
    if (!h.pixels) return h.fail("not enough memory for " + size_text(w, ht) + " pixels");
    return true;
}

// The source row of output row y of a writer: flip 1 keeps the order.
const unsigned char* row_of(const unsigned char* argb, int width, int height, int y, int flip) {
    // With flip 0 the caller's rows run from the bottom: for a height of 10, output row 0 is
    // source row 9 and output row 9 is source row 0.
    const int r = flip ? y : height - 1 - y;
    return argb + size_t(r) * size_t(width) * 4;
}

// Opens the expanded name, while the messages show the path as given. On failure it returns null
// with the reason already recorded, so callers just return false.
FILE* open_for_reading(Handle& h) {
    FILE* fp = kt_io::open_input(h.name);
    // errno is read straight after the failed open, before another library call can change it.
    if (!fp) h.fail(kt_io::why_unopened(h.name, errno));
    return fp;
}

// The end of every writer: the file goes in place only when everything reached it.
bool commit(Handle& h, kt_io::OutputFile& out, bool ok) {
    if (!ok) return false;  // dropped: the file that was there stays
    // Buffered bytes can fail to reach the disk as late as the close, for instance when it is
    // full, so the result of close decides whether the write succeeded.
    if (!out.close()) return h.fail("could not write the whole file: " + out.why());
    return true;
}

// ---- PNG, BMP and PPM: the runtime's image files ----

bool runtime_decode(Handle& h) {
    int dims[2] = {0, 0};
    // Set before the call, so it holds on both outcomes and GetError stays silent for these
    // formats.
    h.reported = true;  // the runtime names the file and the reason itself
    if (UTILread_image(dims, &h.pixels, h.path.c_str(), 0) != 1) return false;
    h.width = dims[0];
    h.height = dims[1];
    return true;
}

// The format name is a template argument so that each instance has the plain signature of
// Library::encode, which has no room for a name.
template <const char* kFormat>
bool runtime_encode(Handle& h, const unsigned char* argb, int flip) {
    const int dims[2] = {h.width, h.height};
    h.reported = true;
    // The runtime's flag has the opposite sense, so flip is inverted here. The setters' width and
    // height go in unchecked, since sizes_fit is not called on this path.
    return UTILwrite_image_as(dims, argb, h.path.c_str(), flip ? 0 : 1, kFormat) == 1;
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kPng[] = "png";
constexpr char kBmp[] = "bmp";
constexpr char kPpm[] = "ppm";

// ---- JPEG ----

struct JpegErr {
    // Must stay the first member: the library knows only a pointer to this part, and jpeg_exit
    // casts it back to the whole JpegErr.
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The JPEG library requires that its error_exit does not return. The message is formatted first,
// while the library's error state is still intact, and then control jumps to the setjmp of the
// running encode or decode.
void jpeg_exit(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegErr*>(c->err);
    (*c->err->format_message)(c, e->message);
    longjmp(e->jump, 1);
}

// Warnings are counted (a damaged file is refused afterwards), not printed.
void jpeg_quiet(j_common_ptr c, int level) {
    // Negative levels are warnings about damaged data; levels from 0 up are trace messages and are
    // dropped.
    if (level < 0) ++c->err->num_warnings;
}

// The error manager of one encode or decode: errors jump back, warnings are counted.
jpeg_error_mgr* jpeg_errors(JpegErr& err) {
    jpeg_std_error(&err.pub);
    err.pub.error_exit = jpeg_exit;
    err.pub.emit_message = jpeg_quiet;
    return &err.pub;
}

// Decodes one row at a time as RGB and spreads it into the Handle's ARGB pixels. The stream stays
// the caller's to close, on success and on failure. Each way out destroys cinfo and frees line.
bool jpeg_decode_stream(Handle& h, FILE* fp) {
    jpeg_decompress_struct cinfo;
    JpegErr err;
    // The zeroed struct lets jpeg_destroy_decompress work even when the error strikes inside
    // jpeg_create_decompress, before the library's memory manager exists.
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_errors(err);
    // Volatile because it changes between setjmp and longjmp: without it, its value after the jump
    // would be indeterminate and the free below could get a wrong pointer.
    unsigned char* volatile line = nullptr;
    // Must come before the first library call that can fail, since jpeg_exit jumps here. On that
    // second return the message is in err.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(line);
        return h.fail(std::string("it is not a readable JPEG file (") + err.message + ")");
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, fp);
    jpeg_read_header(&cinfo, TRUE);
    // The library has no conversion from CMYK to RGB, so these files are refused with a clear
    // reason before decoding starts.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&cinfo);
        return h.fail("its CMYK colours are not supported");
    }
    // Has to be set between jpeg_read_header, which picks a default, and jpeg_start_decompress. It
    // makes the library expand grey pictures to three bytes per pixel as well, which the row
    // buffer and the copy below count on.
    cinfo.out_color_space = JCS_RGB;
    if (!sizes_readable(h, cinfo.image_width, cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    // output_width is known only after jpeg_start_decompress. No scaling is asked for, so it
    // equals the width that sizes_readable stored.
    line = static_cast<unsigned char*>(std::malloc(size_t(cinfo.output_width) * 3));
    if (!line) {
        jpeg_destroy_decompress(&cinfo);
        return h.fail("not enough memory");
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        // Taken before the read, because jpeg_read_scanlines moves output_scanline on to the next
        // row.
        const size_t y = cinfo.output_scanline;
        JSAMPROW rows[1] = {line};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1) break;
        unsigned char* out = h.pixels + y * size_t(h.width) * 4;
        for (int x = 0; x < h.width; ++x) {
            // JPEG has no alpha, so each pixel is opaque. Pixel x goes from bytes 3x to 3x+2 of
            // the row to bytes 4x+1 to 4x+3 of the output.
            out[4 * x] = 255;
            std::memcpy(out + 4 * x + 1, line + 3 * x, 3);
        }
    }
    // A file cut short also lands here: the library's stdio source warns and supplies an end
    // marker of its own, and the missing rows would otherwise pass as picture. The count is copied
    // out before jpeg_destroy_decompress; the damaged case skips the regular finish.
    const bool damaged = err.pub.num_warnings > 0;
    if (!damaged) jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(line);
    if (damaged) return h.fail("it is a damaged JPEG file, or cut short");
    return true;
}

bool jpeg_decode(Handle& h) {
    FILE* fp = open_for_reading(h);
    if (!fp) return false;
    const bool ok = jpeg_decode_stream(h, fp);
    std::fclose(fp);
    return ok;
}

// Mirrors jpeg_decode_stream, with the same rules for setjmp and the volatile row buffer. The
// alpha bytes are dropped.
bool jpeg_encode_stream(Handle& h, FILE* fp, const unsigned char* argb, int flip) {
    jpeg_compress_struct cinfo;
    JpegErr err;
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_errors(err);
    unsigned char* volatile line = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(line);
        return h.fail(std::string("the JPEG library failed (") + err.message + ")");
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, fp);
    cinfo.image_width = JDIMENSION(h.width);
    cinfo.image_height = JDIMENSION(h.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Chooses its defaults from in_color_space, so that must be set first; the quality comes
    // after, or the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    // The quality asked for (1 to 100); without one, a quality that shows no artefacts.
    const int quality = h.compressqual >= 1 && h.compressqual <= 100 ? h.compressqual : 90;
    // A compressqual of 0, which is what a Handle starts with, or of 101 falls back to 90; 1 and
    // 100 are taken as they are.
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    line = static_cast<unsigned char*>(std::malloc(size_t(h.width) * 3));
    if (!line) {
        jpeg_destroy_compress(&cinfo);
        return h.fail("not enough memory");
    }
    for (int y = 0; y < h.height; ++y) {
        const unsigned char* in = row_of(argb, h.width, h.height, y, flip);
        for (int x = 0; x < h.width; ++x) std::memcpy(line + 3 * x, in + 4 * x + 1, 3);
        JSAMPROW rows[1] = {line};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Writes out what the library still buffers, so a write error here also jumps to the setjmp
    // above and counts as a failure.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(line);
    return true;
}

bool jpeg_encode(Handle& h, const unsigned char* argb, int flip) {
    if (!sizes_fit(h, JPEG_MAX_DIMENSION)) return false;
    kt_io::OutputFile out = kt_io::OutputFile::open(h.path.c_str(), "wb");
    if (!out) return h.fail(out.why());
    // The encoder runs as an argument, so its result is known before commit decides whether to
    // keep the file.
    return commit(h, out, jpeg_encode_stream(h, out.stream(), argb, flip));
}

// ---- TIFF ----

// The library's last complaint, kept for the reason instead of being printed.
thread_local std::string tiff_message;

// Long messages are cut to the buffer by vsnprintf. The module name may be null and is then left
// out together with its colon.
void tiff_error(const char* module, const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    tiff_message = std::string(module ? module : "") + (module ? ": " : "") + buf;
}
void tiff_warning(const char*, const char*, va_list) {}

void tiff_quiet() {
    // The initialiser of a local static runs once, even with several threads calling, so the
    // handlers are installed a single time.
    static const bool once = [] {
        TIFFSetErrorHandler(tiff_error);
        TIFFSetWarningHandler(tiff_warning);
        return true;
    }();
    (void)once;
    // Cleared before each use, so that a reason does not quote the complaint of an earlier file.
    tiff_message.clear();
}

bool tiff_decode(Handle& h) {
    FILE* fp = open_for_reading(h);
    if (!fp) return false;
    // The library closes what it is given: it gets its own descriptor of the checked file.
    const int fd = ::dup(fileno(fp));
    // The duplicated descriptor keeps the file open, so the stream can be closed at once.
    std::fclose(fp);
    if (fd < 0) return h.fail("it cannot be opened");
    tiff_quiet();
    TIFF* tif = TIFFFdOpen(fd, h.name.c_str(), "r");
    // When the open fails, the library has not taken over the descriptor, and it must be closed by
    // hand.
    if (!tif) {
        ::close(fd);
        return h.fail("it is not a readable TIFF file (" + tiff_message + ")");
    }
    // Zero stays in place when a tag is missing, and sizes_readable then refuses the picture.
    uint32_t w = 0, ht = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &ht);
    if (!sizes_readable(h, w, ht)) {
        TIFFClose(tif);
        return false;
    }
    // The library decodes into packed 32-bit values, so a second buffer as large as the picture is
    // needed until the bytes are in the order alpha, red, green, blue.
    std::vector<uint32_t> raster;
    try {
        raster.resize(size_t(w) * ht);
    } catch (const std::bad_alloc&) {
        TIFFClose(tif);
        return h.fail("not enough memory");
    }
    // The library multiplies colours by an unassociated alpha; that is undone below.
    uint16_t nextra = 0;
    uint16_t* extra = nullptr;
    // Asked for while the file is still open; only the first extra sample is looked at.
    const bool unassociated = TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &nextra, &extra) == 1 &&
                              nextra > 0 && extra && extra[0] == EXTRASAMPLE_UNASSALPHA;
    // The top-left orientation puts the top row first, as in h.pixels, so the loop below can copy
    // by plain index. The last argument makes the library stop at the first error instead of
    // returning a partial picture.
    const int ok = TIFFReadRGBAImageOriented(tif, w, ht, raster.data(), ORIENTATION_TOPLEFT, 1);
    TIFFClose(tif);
    if (!ok) return h.fail("its pixels cannot be read (" + tiff_message + ")");
    for (size_t i = 0; i < raster.size(); ++i) {
        const uint32_t p = raster[i];
        unsigned char* o = h.pixels + 4 * i;
        o[0] = static_cast<unsigned char>(TIFFGetA(p));
        o[1] = static_cast<unsigned char>(TIFFGetR(p));
        o[2] = static_cast<unsigned char>(TIFFGetG(p));
        o[3] = static_cast<unsigned char>(TIFFGetB(p));
        // Alpha 0 is left out to avoid dividing by zero, and 255 needs no change. A colour of 100
        // at alpha 128 becomes (100 * 255 + 64) / 128 = 199; the added half of alpha rounds to
        // nearest, and min keeps the result within a byte.
        if (unassociated && o[0] > 0 && o[0] < 255)
            for (int k = 1; k < 4; ++k)
                o[k] = static_cast<unsigned char>(std::min(255, (o[k] * 255 + o[0] / 2) / o[0]));
    }
    return true;
}

// Sets the tags, then writes the rows from the top. It does not close tif; tiff_encode does that
// on success and failure alike.
bool tiff_encode_file(Handle& h, TIFF* tif, const unsigned char* argb, int flip) {
    // The compression asked for: 1 none, 2 deflate, anything else LZW (lossless and small).
    const int compression = h.compresstype == 1   ? COMPRESSION_NONE
                            : h.compresstype == 2 ? COMPRESSION_ADOBE_DEFLATE
                                                  : COMPRESSION_LZW;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(h.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h.height));
    // Colours only, as in the other formats: a reader of unassociated alpha gets colours
    // multiplied by it.
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    // The library derives the strip size from the bytes of a row, so the width, sample and planar
    // tags must be set before this.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<unsigned char> line(size_t(h.width) * 3);
    for (int y = 0; y < h.height; ++y) {
        const unsigned char* in = row_of(argb, h.width, h.height, y, flip);
        for (int x = 0; x < h.width; ++x) std::memcpy(&line[3 * size_t(x)], in + 4 * x + 1, 3);
        if (TIFFWriteScanline(tif, line.data(), uint32_t(y), 0) != 1)
            return h.fail("the TIFF library failed (" + tiff_message + ")");
    }
    // TIFFClose returns nothing, so an error in the last writes would be lost there. Flushing here
    // brings it out while it can still be reported.
    if (TIFFFlush(tif) != 1) return h.fail("the TIFF library failed (" + tiff_message + ")");
    return true;
}

bool tiff_encode(Handle& h, const unsigned char* argb, int flip) {
    // The limit that takes effect here is kMaxPixels: a side longer than 2^28 already exceeds it
    // with the other side at 1.
    if (!sizes_fit(h, int64_t(1) << 30)) return false;
    kt_io::OutputFile out = kt_io::OutputFile::open(h.path.c_str(), "wb");
    if (!out) return h.fail(out.why());
    // A duplicate, because TIFFClose closes its descriptor while out still needs its own for
    // commit.
    const int fd = ::dup(out.descriptor());
    if (fd < 0) return h.fail("it cannot be opened");
    tiff_quiet();
    TIFF* tif = TIFFFdOpen(fd, h.name.c_str(), "w");
    if (!tif) {
        ::close(fd);
        return h.fail("the TIFF library failed (" + tiff_message + ")");
    }
    const bool ok = tiff_encode_file(h, tif, argb, flip);
    // Must come before commit, so that the library has finished with the file before it goes in
    // place.
    TIFFClose(tif);
    return commit(h, out, ok);
}

// ---- GIF ----

int gif_read(GifFileType* g, GifByteType* buf, int n) {
    return int(std::fread(buf, 1, size_t(n), static_cast<FILE*>(g->UserData)));
}
int gif_write(GifFileType* g, const GifByteType* buf, int n) {
    return int(std::fwrite(buf, 1, size_t(n), static_cast<FILE*>(g->UserData)));
}

// GifErrorString returns null for codes it does not know, and a std::string must not be built from
// null.
std::string gif_error(int code) {
    const char* s = GifErrorString(code);
    return s ? s : "unknown error";
}

// The first picture of the file, with the transparent colour of its graphic control.
bool gif_decode_file(Handle& h, GifFileType* gif) {
    // -1 matches no pixel index, so without a graphic control the whole picture is opaque.
    int transparent = -1;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR)
            return h.fail("it is a damaged GIF file (" + gif_error(gif->Error) + ")");
        if (type == TERMINATE_RECORD_TYPE) return h.fail("it holds no picture");
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return h.fail("it is a damaged GIF file (" + gif_error(gif->Error) + ")");
            // block[0] is the length of the data that follows. Bit 0 of block[1] says that a
            // transparent colour is given, and block[4] is its index. The length test keeps the
            // read of block[4] within the block.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 1))
                transparent = block[4];
            // An extension may have several blocks. They must be read to the end, where block
            // becomes null, or the next record would start in the middle of the data.
            while (block) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return h.fail("it is a damaged GIF file (" + gif_error(gif->Error) + ")");
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return h.fail("it is a damaged GIF file (" + gif_error(gif->Error) + ")");
        // The picture's own colour map wins over the one for the whole file.
        const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
        if (!map || !map->Colors) return h.fail("its picture has no colours");
        // Takes the size of the picture itself, not of the GIF's logical screen; its offset on
        // that screen is ignored.
        if (!sizes_readable(h, gif->Image.Width, gif->Image.Height)) return false;
        std::vector<GifPixelType> line(size_t(h.width));
        auto put_row = [&](int y) -> bool {
            if (DGifGetLine(gif, line.data(), h.width) == GIF_ERROR)
                return h.fail("it ends before its pixels do, or is damaged (" +
                              gif_error(gif->Error) + ")");
            unsigned char* o = h.pixels + size_t(y) * size_t(h.width) * 4;
            for (int x = 0; x < h.width; ++x) {
                const int k = line[size_t(x)];
                // A map may hold fewer colours than an index can name: with 4 colours, index 5
                // would read past the map.
                if (k >= map->ColorCount)
                    return h.fail("a pixel names colour " + std::to_string(k) + " of " +
                                  std::to_string(map->ColorCount));
                // A transparent pixel gets alpha 0 but keeps the colour of the map.
                o[4 * x] = k == transparent ? 0 : 255;
                o[4 * x + 1] = map->Colors[k].Red;
                o[4 * x + 2] = map->Colors[k].Green;
                o[4 * x + 3] = map->Colors[k].Blue;
            }
            return true;
        };
        // Interlaced rows are stored in four passes. For 10 rows the order is 0, 8, then 4, then
        // 2, 6, then 1, 3, 5, 7, 9. put_row gets the target row, while the library delivers the
        // lines as they come.
        if (gif->Image.Interlace) {
            static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = start[pass]; y < h.height; y += step[pass])
                    if (!put_row(y)) return false;
        } else {
            for (int y = 0; y < h.height; ++y)
                if (!put_row(y)) return false;
        }
        return true;
    }
}

bool gif_decode(Handle& h) {
    FILE* fp = open_for_reading(h);
    if (!fp) return false;
    int code = 0;
    GifFileType* gif = DGifOpen(fp, gif_read, &code);
    bool ok = false;
    if (!gif) {
        h.fail("it is not a readable GIF file (" + gif_error(code) + ")");
    } else {
        ok = gif_decode_file(h, gif);
        // Frees the library's state but not the stream, which was handed over as UserData and is
        // closed below. The close result does not matter, as the pixels are already read.
        DGifCloseFile(gif, &code);
    }
    std::fclose(fp);
    return ok;
}

// Indices into at most 256 colours: the picture's own when it has no more, else the library's
// quantisation of them.
bool gif_indices(Handle& h, const unsigned char* argb, int flip, std::vector<GifPixelType>& idx,
                 std::vector<GifColorType>& colours) {
    // Works in two stages. The first numbers the colours in order of appearance and stops at the
    // 257th; the second starts over and fills idx and colours anew from the library's quantiser.
    // Alpha plays no part in either.
    const size_t n = size_t(h.width) * size_t(h.height);
    idx.resize(n);
    std::unordered_map<uint32_t, int> seen;
    bool few = true;
    for (int y = 0; y < h.height && few; ++y) {
        const unsigned char* in = row_of(argb, h.width, h.height, y, flip);
        for (int x = 0; x < h.width; ++x) {
            const uint32_t rgb =
                (uint32_t(in[4 * x + 1]) << 16) | (uint32_t(in[4 * x + 2]) << 8) | in[4 * x + 3];
            // The map's size before the insertion is the new colour's index, so the first colour
            // gets 0. A colour seen before keeps its old index, and added is false.
            auto [it, added] = seen.emplace(rgb, int(seen.size()));
            if (added) {
                if (seen.size() > 256) {
                    // Ends the outer loop too. What idx and colours hold by now is overwritten
                    // below.
                    few = false;
                    break;
                }
                colours.push_back(
                    {GifByteType(rgb >> 16), GifByteType(rgb >> 8), GifByteType(rgb)});
            }
            idx[size_t(y) * size_t(h.width) + size_t(x)] = GifPixelType(it->second);
        }
    }
    if (few) return true;
    // GifQuantizeBuffer wants each channel in a plane of its own.
    std::vector<GifByteType> r(n), g(n), b(n);
    for (int y = 0; y < h.height; ++y) {
        const unsigned char* in = row_of(argb, h.width, h.height, y, flip);
        for (int x = 0; x < h.width; ++x) {
            const size_t i = size_t(y) * size_t(h.width) + size_t(x);
            r[i] = in[4 * x + 1];
            g[i] = in[4 * x + 2];
            b[i] = in[4 * x + 3];
        }
    }
    // Replaces the colours gathered above and gives the quantiser room for all 256 entries.
    colours.assign(256, GifColorType{0, 0, 0});
    int count = 256;
    if (GifQuantizeBuffer(unsigned(h.width), unsigned(h.height), &count, r.data(), g.data(),
                          b.data(), idx.data(), colours.data()) == GIF_ERROR)
        return h.fail("its colours cannot be brought to the 256 of a GIF file");
    return true;
}

bool gif_encode_file(Handle& h, FILE* fp, const unsigned char* argb, int flip) {
    std::vector<GifPixelType> idx;
    std::vector<GifColorType> colours;
    if (!gif_indices(h, argb, flip, idx, colours)) return false;
    // A GIF colour map has a power of two of entries, at least 2. One colour gives 1 bit and 2
    // entries; 5 colours give 3 bits and 8 entries, the last 3 filled with black.
    int bits = 1;
    while ((1 << bits) < int(colours.size())) ++bits;
    colours.resize(size_t(1) << bits, GifColorType{0, 0, 0});
    ColorMapObject* map = GifMakeMapObject(1 << bits, colours.data());
    int code = 0;
    // Without a map the file is not opened, and code stays 0, which gif_error turns into "unknown
    // error".
    GifFileType* gif = map ? EGifOpen(fp, gif_write, &code) : nullptr;
    if (!gif) {
        // Accepts null, so this covers both a missing map and a failed open.
        GifFreeMapObject(map);
        return h.fail("the GIF library failed (" + gif_error(code) + ")");
    }
    // The library copies the map for the screen, so this function keeps its own and frees it on
    // each way out.
    bool ok = EGifPutScreenDesc(gif, h.width, h.height, bits, 0, map) != GIF_ERROR &&
              EGifPutImageDesc(gif, 0, 0, h.width, h.height, false, nullptr) != GIF_ERROR;
    for (int y = 0; ok && y < h.height; ++y)
        ok = EGifPutLine(gif, idx.data() + size_t(y) * size_t(h.width), h.width) != GIF_ERROR;
    // Read before the close, which frees gif.
    if (!ok) code = gif->Error;
    // The close writes the trailer, so its failure spoils the file. After an earlier error it gets
    // no place for a code, so the first cause is the one reported.
    if (EGifCloseFile(gif, ok ? &code : nullptr) == GIF_ERROR) ok = false;
    GifFreeMapObject(map);
    if (!ok) return h.fail("the GIF library failed (" + gif_error(code) + ")");
    return true;
}

bool gif_encode(Handle& h, const unsigned char* argb, int flip) {
    // GIF stores sizes in 16 bits.
    if (!sizes_fit(h, 65535)) return false;
    kt_io::OutputFile out = kt_io::OutputFile::open(h.path.c_str(), "wb");
    if (!out) return h.fail(out.why());
    return commit(h, out, gif_encode_file(h, out.stream(), argb, flip));
}

// ---- SGI images and Sun raster files ----

// The whole file, for the formats whose offsets point anywhere in it.
bool whole_file(Handle& h, std::vector<unsigned char>& bytes) {
    FILE* fp = open_for_reading(h);
    if (!fp) return false;
    // The size comes from seeking to the end, so the input must be seekable; a failed seek ends in
    // "it cannot be read".
    bool ok = std::fseek(fp, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(fp) : -1;
    ok = ok && size >= 0 && std::fseek(fp, 0, SEEK_SET) == 0;
    if (ok && size > (long(1) << 31)) {
        std::fclose(fp);
        return h.fail("it is too large");
    }
    if (ok) {
        try {
            bytes.resize(size_t(size));
        } catch (const std::bad_alloc&) {
            std::fclose(fp);
            return h.fail("not enough memory");
        }
        // A short read counts as failure, so the decoders can trust bytes.size() as the length of
        // the file.
        ok = std::fread(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    }
    std::fclose(fp);
    if (!ok) return h.fail("it cannot be read");
    return true;
}

uint32_t be16(const unsigned char* p) {
    return (uint32_t(p[0]) << 8) | p[1];
}
// Each byte is widened to unsigned before the shift; as an int, a first byte of 0x80 or more
// shifted by 24 would reach the sign bit. The caller must have checked that four bytes are there.
uint32_t be32(const unsigned char* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// SGI image: a 512-byte big-endian header, then channel planes of rows from the bottom,
// verbatim or run-length encoded through tables of row offsets and lengths.
bool sgi_decode(Handle& h) {
    std::vector<unsigned char> f;
    if (!whole_file(h, f)) return false;
    // 474 is 0x01DA, the two bytes that sgi_encode_file writes first. The length test comes first,
    // so the header fields below can be read.
    if (f.size() < 512 || be16(f.data()) != 474)
        return h.fail("it is not an SGI image (or a byte-swapped one)");
    const int storage = f[2], bpc = f[3];
    const uint32_t dimension = be16(&f[4]);
    const int64_t xs = be16(&f[6]);
    // A file of one dimension is a single row, and one of two dimensions a single channel; the
    // unused size fields are not read.
    const int64_t ys = dimension >= 2 ? be16(&f[8]) : 1;
    const int64_t zs = dimension >= 3 ? be16(&f[10]) : 1;
    if ((storage != 0 && storage != 1) || (bpc != 1 && bpc != 2) || dimension < 1 ||
        dimension > 3 || zs < 1)
        return h.fail("its header is not that of an SGI image");
    // Channels past the fourth are skipped, but the offsets below still count all zs of them.
    const int64_t channels = std::min<int64_t>(zs, 4);
    if (storage == 0 && int64_t(f.size()) < 512 + xs * ys * zs * bpc)
        return h.fail("it ends before its pixels do");
    // The two tables hold 4 bytes per row of each channel, hence 8 * ys * zs.
    if (storage == 1 && int64_t(f.size()) < 512 + 8 * ys * zs)
        return h.fail("it ends before its row tables do");
    if (!sizes_readable(h, xs, ys)) return false;
    std::vector<unsigned char> row(static_cast<size_t>(xs));
    for (int64_t z = 0; z < channels; ++z) {
        for (int64_t y = 0; y < ys; ++y) {
            if (storage == 0) {
                // Planes follow one another, each with its rows in order. With xs 4, ys 3 and one
                // byte per value, row 2 of channel 1 starts at 512 + (1 * 3 + 2) * 4 = 532. For
                // 16-bit values x * bpc lands on the high byte, which comes first.
                const unsigned char* src = &f[size_t(512 + ((z * ys + y) * xs) * bpc)];
                for (int64_t x = 0; x < xs; ++x) row[size_t(x)] = src[x * bpc];
            } else {
                const size_t k = size_t(z * ys + y);
                const uint64_t start = be32(&f[512 + 4 * k]);
                // The table of lengths starts after all ys * zs offsets, not just those of the
                // channels that are used.
                const uint64_t length = be32(&f[size_t(512 + 4 * ys * zs) + 4 * k]);
                // Both values are held in 64 bits, so the sum of two 32-bit fields does not wrap.
                if (start + length > f.size()) return h.fail("a row lies beyond the file's end");
                const unsigned char* p = &f[size_t(start)];
                const unsigned char* end = p + length;
                int64_t x = 0;
                // Units of bpc bytes; the high byte of 16-bit values is taken.
                while (p + bpc <= end) {
                    // The low byte of the unit holds the count in 7 bits and the kind of run in
                    // the top bit. With one byte per value, 83 10 20 30 (hex) copies three values
                    // and 05 7F repeats 7F five times. A count of 0 ends the row.
                    const int c = p[bpc - 1];
                    p += bpc;
                    const int64_t count = c & 0x7f;
                    if (count == 0) break;
                    // Checked before either kind of run writes, so x stays within row.
                    if (x + count > xs)
                        return h.fail("a row holds more pixels than the picture is wide");
                    if (c & 0x80) {
                        if (p + count * bpc > end) return h.fail("a row ends inside a run");
                        for (int64_t i = 0; i < count; ++i) row[size_t(x++)] = p[i * bpc];
                        p += count * bpc;
                    } else {
                        if (p + bpc > end) return h.fail("a row ends inside a run");
                        std::memset(&row[size_t(x)], p[0], size_t(count));
                        x += count;
                        p += bpc;
                    }
                }
                // The buffer is reused from row to row, so a short row would otherwise show
                // leftovers of the one before.
                if (x != xs) return h.fail("a row holds fewer pixels than the picture is wide");
            }
            // Rows run from the bottom; the picture's top row comes first in memory.
            unsigned char* o = h.pixels + size_t(ys - 1 - y) * size_t(xs) * 4;
            for (int64_t x = 0; x < xs; ++x) {
                unsigned char* px = o + 4 * x;
                const unsigned char v = row[size_t(x)];
                // One or two channels are grey and alpha: the grey goes to all three colours.
                // Three or four are red, green, blue and alpha. Channel 0 sets alpha to 255 first,
                // and an alpha channel, coming later, replaces it.
                if (channels <= 2) {
                    if (z == 0) {
                        px[0] = 255;
                        px[1] = px[2] = px[3] = v;
                    } else {
                        px[0] = v;
                    }
                } else {
                    if (z == 0) px[0] = 255;
                    if (z < 3)
                        px[1 + z] = v;
                    else
                        px[0] = v;
                }
            }
        }
    }
    return true;
}

// Colours only, verbatim, 8 bits per channel.
bool sgi_encode_file(Handle& h, FILE* fp, const unsigned char* argb, int flip) {
    // Bytes left at zero count as well: head[2] of 0 means rows stored verbatim, as sgi_decode
    // reads it.
    unsigned char head[512] = {};
    head[0] = 0x01;
    head[1] = 0xDA;
    head[3] = 1;  // bytes per channel
    head[5] = 3;  // dimension
    // High byte first: a width of 640 is 0x0280, stored as 2 and 128. sizes_fit has limited both
    // sides to 65535, so two bytes are enough.
    head[6] = static_cast<unsigned char>(h.width >> 8);
    head[7] = static_cast<unsigned char>(h.width);
    head[8] = static_cast<unsigned char>(h.height >> 8);
    head[9] = static_cast<unsigned char>(h.height);
    head[11] = 3;
    head[19] = 255;  // largest value
    if (std::fwrite(head, 1, sizeof head, fp) != sizeof head) return h.fail("it cannot be written");
    std::vector<unsigned char> row(size_t(h.width));
    // One full plane per colour, bottom row first, the order that sgi_decode turns back.
    for (int z = 0; z < 3; ++z)
        for (int y = h.height - 1; y >= 0; --y) {
            const unsigned char* in = row_of(argb, h.width, h.height, y, flip);
            for (int x = 0; x < h.width; ++x) row[size_t(x)] = in[4 * x + 1 + z];
            if (std::fwrite(row.data(), 1, row.size(), fp) != row.size())
                return h.fail("it cannot be written");
        }
    return true;
}

bool sgi_encode(Handle& h, const unsigned char* argb, int flip) {
    if (!sizes_fit(h, 65535)) return false;
    kt_io::OutputFile out = kt_io::OutputFile::open(h.path.c_str(), "wb");
    if (!out) return h.fail(out.why());
    return commit(h, out, sgi_encode_file(h, out.stream(), argb, flip));
}

// Sun raster: a 32-byte big-endian header, a colour map of three planes, then rows padded to
// 16 bits, plain or byte-encoded (0x80 n v: n + 1 times v; 0x80 0: one 0x80).
bool sun_decode(Handle& h) {
    std::vector<unsigned char> f;
    if (!whole_file(h, f)) return false;
    // The length is tested first, so the eight header fields can be read from the first 32 bytes.
    if (f.size() < 32 || be32(f.data()) != 0x59a66a95u)
        return h.fail("it is not a Sun raster file");
    // The data length at bytes 16 to 19 is not used; the bytes needed are worked out from width,
    // height and depth.
    const int64_t w = be32(&f[4]), ht = be32(&f[8]);
    const uint32_t depth = be32(&f[12]), type = be32(&f[20]), maptype = be32(&f[24]);
    const uint64_t maplength = be32(&f[28]);
    // A map has three equal planes of at most 256 entries, so at most 768 bytes; without a map its
    // length must be 0.
    if ((depth != 1 && depth != 8 && depth != 24 && depth != 32) || type > 3 || maptype > 1 ||
        (maptype == 1 && (maplength % 3 != 0 || maplength > 768)) ||
        (maptype == 0 && maplength != 0))
        return h.fail("its header is not that of a Sun raster file it can read");
    if (32 + maplength > f.size()) return h.fail("it ends inside its colour map");
    const unsigned char* map = &f[32];
    const int64_t ncolours = int64_t(maplength / 3);
    // A map of one colour for pixels of one bit: the pixels that name the other colour would
    // take one from nowhere.
    if (depth == 1 && ncolours == 1)
        return h.fail("its colour map holds 1 colour, and its pixels name 2");
    if (w < 1 || ht < 1 || w * ht > kMaxPixels)
        return h.fail("its size (" + size_text(w, ht) + ") cannot be read");
    // Rounds a row up to whole 16-bit words. Ten pixels of 1 bit take (10 + 15) / 16 = 1 word, 2
    // bytes; three pixels of 24 bits take (72 + 15) / 16 = 5 words, 10 bytes, one of them padding.
    const int64_t row_bytes = ((w * depth + 15) / 16) * 2;
    // The pixels, decoded from runs when the file has them.
    std::vector<unsigned char> plain;
    const unsigned char* data = &f[size_t(32 + maplength)];
    size_t avail = f.size() - size_t(32 + maplength);
    const int64_t need = row_bytes * ht;
    if (type == 2) {
        // A run of 256 bytes takes 3 bytes of the file: no more can come out of it.
        if (need > int64_t(avail) * 86 + 3) return h.fail("it ends before its pixels do");
        try {
            // Reserved once inside the try: the loop below adds no more than need bytes, so the
            // vector does not grow again outside it.
            plain.reserve(size_t(need));
        } catch (const std::bad_alloc&) {
            return h.fail("not enough memory");
        }
        size_t i = 0;
        // The bytes 07 80 02 41 80 00 (hex) decode to 07 41 41 41 80. Runs may cross row ends, as
        // the data is treated as one stream of need bytes.
        while (int64_t(plain.size()) < need && i < avail) {
            const unsigned char c = data[i++];
            if (c != 0x80) {
                plain.push_back(c);
            } else if (i < avail && data[i] == 0) {
                plain.push_back(0x80);
                ++i;
            } else if (i + 1 < avail) {
                const size_t n = size_t(data[i]) + 1;
                // A run that would go on past the last pixel is damaged data, not padding.
                if (n > size_t(need) - plain.size())
                    return h.fail("a run of its run-length data goes past its last pixel");
                plain.insert(plain.end(), n, data[i + 1]);
                i += 2;
            } else {
                // A run cut off by the end of the file leaves plain short, and the length check
                // below refuses the picture.
                break;
            }
        }
        // A byte of padding after the runs is taken as some writers leave it; more is damage.
        if (int64_t(plain.size()) == need && avail - i > 1)
            return h.fail("its run-length data goes on after its last pixel");
        // From here on plain and run-length files are handled alike.
        data = plain.data();
        avail = plain.size();
    }
    if (int64_t(avail) < need) return h.fail("it ends before its pixels do");
    // Comes after the length checks, so the picture's memory is taken only when the file holds
    // enough pixel data.
    if (!sizes_readable(h, w, ht)) return false;
    for (int64_t y = 0; y < ht; ++y) {
        const unsigned char* r = data + y * row_bytes;
        unsigned char* o = h.pixels + size_t(y) * size_t(w) * 4;
        for (int64_t x = 0; x < w; ++x) {
            unsigned char* px = o + 4 * x;
            px[0] = 255;
            if (depth == 1) {
                // The highest bit is the leftmost pixel: x = 0 is bit 7 of byte 0, and x = 9 is
                // bit 6 of byte 1.
                const int bit = (r[x / 8] >> (7 - x % 8)) & 1;
                const int k = bit;
                if (ncolours >= 2) {
                    // The map holds all reds, then all greens, then all blues. With 4 colours,
                    // colour 2 is made of map[2], map[6] and map[10].
                    px[1] = map[k];
                    px[2] = map[ncolours + k];
                    px[3] = map[2 * ncolours + k];
                } else {
                    // Without a map a set bit is black and a clear one white.
                    px[1] = px[2] = px[3] = bit ? 0 : 255;
                }
            } else if (depth == 8) {
                const int k = r[x];
                if (ncolours > 0) {
                    if (k >= ncolours)
                        return h.fail("a pixel names colour " + std::to_string(k) + " of " +
                                      std::to_string(ncolours));
                    px[1] = map[k];
                    px[2] = map[ncolours + k];
                    px[3] = map[2 * ncolours + k];
                } else {
                    // Without a map the byte is a grey level.
                    px[1] = px[2] = px[3] = static_cast<unsigned char>(k);
                }
            } else {
                // Pixels of 32 bits start with a padding byte, which is skipped and not taken as
                // alpha.
                const unsigned char* c = r + x * (depth / 8) + (depth == 32 ? 1 : 0);
                // Blue, green, red, unless the file says red first.
                px[1] = type == 3 ? c[0] : c[2];
                px[2] = c[1];
                px[3] = type == 3 ? c[2] : c[0];
            }
        }
    }
    return true;
}

// Fills the encode slot of a format that is only read, so set_argb_fn needs no null check and
// GetError can give the reason.
bool no_encode(Handle& h, const unsigned char*, int) {
    return h.fail(std::string(h.format) + " files cannot be written");
}

// ---- the libraries and their functions ----

}  // namespace

// One row of the table below. file is the name load_library compares, prefix starts each of the
// library's function names, and format appears in messages.
struct Library {
    const char* file;
    const char* prefix;
    const char* format;
    bool (*decode)(Handle& h);
    bool (*encode)(Handle& h, const unsigned char* argb, int flip);
    bool begin_end;  // Open and Close are called Begin and End
};

namespace {

// find_function turns a row's position into a template argument and takes the count from the
// array, so a new row needs no other change. Prefixes are matched with their exact case.
const Library kLibraries[] = {
    {"xppng", "PNG", "PNG", runtime_decode, runtime_encode<kPng>, false},
    {"xpbmp", "bmp", "BMP", runtime_decode, runtime_encode<kBmp>, false},
    {"pbm", "pbm", "PBM", runtime_decode, runtime_encode<kPpm>, false},
    {"xpjpeg", "jpeg", "JPEG", jpeg_decode, jpeg_encode, false},
    {"xptiff", "TIFF", "TIFF", tiff_decode, tiff_encode, true},
    {"xpgif", "GIF", "GIF", gif_decode, gif_encode, false},
    {"sgiim", "sgiRGB", "SGI", sgi_decode, sgi_encode, false},
    {"sunrs", "SunRas", "Sun raster", sun_decode, no_encode, false},
};

Handle* as_handle(void* p) {
    return static_cast<Handle*>(p);
}

}  // namespace

// True for the rows whose reading is left to the runtime; a null library gives false.
bool decodes_into(const Library* lib) {
    return lib && lib->decode == runtime_decode;
}

namespace {

// A reader decodes once, at the first call that needs the picture.
bool decoded(Handle& h) {
    // tried is separate from decoded so that a failed file is not decoded again: later calls get
    // the same answer and the first reason stays.
    if (!h.tried) {
        h.tried = true;
        h.decoded = h.lib->decode(h);
    }
    return h.decoded;
}

// A template because the caller passes only a path and a mode: the library has to be fixed in the
// function itself. The file is not opened here, so a missing one shows up at the first getter, or
// in SetARGBImage when writing. Null means a bad argument, no memory or a name that cannot be
// expanded, and leaves no Handle to ask for a reason.
template <int L>
void* open_fn(const char* path, int mode) {
    if (!path || (mode != 1 && mode != 2)) return nullptr;
    auto* h = new (std::nothrow) Handle;
    if (!h) return nullptr;
    h->lib = &kLibraries[L];
    h->format = kLibraries[L].format;
    h->path = path;
    h->mode = mode;
    if (!kt_io::expand_name(path, h->name)) {
        delete h;
        return nullptr;
    }
    return h;
}

// Accepts null. Nothing is left to write at this point, since SetARGBImage has finished the file;
// the pixels and the GetError text become invalid.
void close_fn(void* p) {
    Handle* h = as_handle(p);
    if (!h) return;
    std::free(h->pixels);
    delete h;
}

int get_width_fn(void* p, int* w) {
    Handle* h = as_handle(p);
    // Reading the width decodes the whole picture. A writer gets back the value it set, or 0
    // before that.
    if (!h || !w || (h->mode == 1 && !decoded(*h))) return 0;
    *w = h->width;
    return 1;
}
int get_height_fn(void* p, int* ht) {
    Handle* h = as_handle(p);
    if (!h || !ht || (h->mode == 1 && !decoded(*h))) return 0;
    *ht = h->height;
    return 1;
}
int get_argb_fn(void* p, unsigned char** pixels) {
    Handle* h = as_handle(p);
    // Only a reader has pixels of its own; a writing Handle gets 0.
    if (!h || !pixels || h->mode != 1) return 0;
    if (!decoded(*h)) return 0;
    *pixels = h->pixels;
    return 1;
}

// Defines one setter per member. Each returns 0 only for a null Handle and stores the value
// unchecked; the JPEG, TIFF, GIF and SGI writers check the size when the pixels arrive.
#define KT_SETTER(fn, member)     \
    int fn(void* p, int v) {      \
        Handle* h = as_handle(p); \
        if (!h) return 0;         \
        h->member = v;            \
        return 1;                 \
    }
KT_SETTER(set_width_fn, width)
KT_SETTER(set_height_fn, height)
KT_SETTER(set_file_type_fn, filetype)
KT_SETTER(set_depth_fn, depth)
KT_SETTER(set_color_type_fn, colortype)
KT_SETTER(set_reduction_type_fn, reducetype)
#undef KT_SETTER

int set_compression_fn(void* p, int type, int quality) {
    Handle* h = as_handle(p);
    if (!h) return 0;
    h->compresstype = type;
    h->compressqual = quality;
    return 1;
}
// Does the whole write in one call. The pixels must hold width * height * 4 bytes for the size set
// before; a nonzero flip means their first row is the top one.
int set_argb_fn(void* p, const unsigned char* pixels, int flip) {
    Handle* h = as_handle(p);
    if (!h || h->mode != 2) return 0;
    if (!pixels) {
        h->fail("no pixels");
        return 0;
    }
    return h->lib->encode(*h, pixels, flip) ? 1 : 0;
}
// Null means there is no reason, or that the runtime has given it already. The text belongs to the
// Handle and lasts until the next failure or Close.
const char* get_error_fn(void* p) {
    Handle* h = as_handle(p);
    if (!h || h->reported || h->why.empty()) return nullptr;
    return h->why.c_str();
}

// Maps the part of a name after the prefix to its function. Each pointer is stored under the
// common type Func, so the caller must cast it back to the function's real signature before
// calling it.
template <int L>
Func function_of(const char* word) {
    struct Entry {
        const char* word;
        Func fn;
    };
    const Entry entries[] = {
        {kLibraries[L].begin_end ? "Begin" : "Open", reinterpret_cast<Func>(&open_fn<L>)},
        {kLibraries[L].begin_end ? "End" : "Close", reinterpret_cast<Func>(&close_fn)},
        {"GetWidth", reinterpret_cast<Func>(&get_width_fn)},
        {"GetHeight", reinterpret_cast<Func>(&get_height_fn)},
        {"GetARGBImage", reinterpret_cast<Func>(&get_argb_fn)},
        {"SetWidth", reinterpret_cast<Func>(&set_width_fn)},
        {"SetHeight", reinterpret_cast<Func>(&set_height_fn)},
        {"SetFileType", reinterpret_cast<Func>(&set_file_type_fn)},
        {"SetDepth", reinterpret_cast<Func>(&set_depth_fn)},
        {"SetColorType", reinterpret_cast<Func>(&set_color_type_fn)},
        {"SetCompressionType", reinterpret_cast<Func>(&set_compression_fn)},
        {"SetReductionType", reinterpret_cast<Func>(&set_reduction_type_fn)},
        {"SetARGBImage", reinterpret_cast<Func>(&set_argb_fn)},
        {"GetError", reinterpret_cast<Func>(&get_error_fn)},
    };
    for (const Entry& e : entries)
        if (std::strcmp(e.word, word) == 0) return e.fn;
    return nullptr;
}

// Turns a run-time index into a template argument: the fold goes through each L, and only the one
// equal to index calls function_of. An index outside the table gives null.
template <int... L>
Func lookup(int index, const char* word, std::integer_sequence<int, L...>) {
    Func f = nullptr;
    ((index == L ? (f = function_of<L>(word)) : nullptr), ...);
    return f;
}

}  // namespace

// The name must match exactly. The result points into the static table, so the caller does not
// free it.
const Library* load_library(const char* name) {
    if (!name) return nullptr;
    for (const Library& lib : kLibraries)
        if (std::strcmp(lib.file, name) == 0) return &lib;
    return nullptr;
}

// For "TIFFBegin" the prefix "TIFF" is cut off and "Begin" is looked up. "TIFFOpen" gives null,
// because that library uses Begin and End.
Func find_function(const Library* lib, const char* name) {
    if (!lib || !name) return nullptr;
    const size_t n = std::strlen(lib->prefix);
    if (std::strncmp(name, lib->prefix, n) != 0) return nullptr;
    constexpr int kCount = int(sizeof kLibraries / sizeof kLibraries[0]);
    // The row number is a pointer difference, so lib must come from load_library and not be a copy
    // of a row.
    return lookup(int(lib - kLibraries), name + n, std::make_integer_sequence<int, kCount>());
}

}  // namespace dvimg
