// The image-format libraries of the image reader and writer modules. The modules neither decode
// nor encode a format themselves: they take a library by its name and its functions by their
// exported names (prefix and word, as "PNGOpen", "TIFFBegin"), call them, and let it go after
// every read or write. The libraries are built into the program; a name with no library (an
// unavailable format) is answered with null, as a library that does not load.
//
// The functions, by their word:
//   Open(name, mode) → handle (mode 1 read, 2 write), null on failure
//   Close(handle)
//   GetWidth(handle, int*), GetHeight(handle, int*)
//   GetARGBImage(handle, unsigned char** pixels) → 1, 0 on failure; the pixels (4 bytes each:
//       alpha, red, green, blue; the picture's top row first) stay the library's until Close
//   SetWidth, SetHeight, SetFileType, SetDepth, SetColorType, SetReductionType (handle, int)
//   SetCompressionType(handle, int type, int quality)
//   SetARGBImage(handle, const unsigned char* pixels, int flip) → 1 when the whole file was
//       written, 0 otherwise (the file that was there is then as it was); flip 1 writes the
//       first row as the picture's top row, 0 the last
//   GetError(handle) → why the last call failed, or null when the library has reported it
//       itself already
#pragma once

namespace dvimg {

using Func = void (*)();
struct Library;

// The library of that file name, or null when there is none.
const Library* load_library(const char* name);
// Whether the library is one of the runtime's formats (PNG, BMP, PPM), which the runtime decodes
// straight into memory a caller gives (UTILread_image_into) without a copy of its own.
bool decodes_into(const Library* lib);
// The function of that exported name, or null.
Func find_function(const Library* lib, const char* name);

// The function types, for the casts of the callers.
using OpenFn = void* (*)(const char*, int);
using CloseFn = void (*)(void*);
using GetSizeFn = int (*)(void*, int*);
using GetArgbFn = int (*)(void*, unsigned char**);
using SetIntFn = int (*)(void*, int);
using SetCompressionFn = int (*)(void*, int, int);
using SetArgbFn = int (*)(void*, const unsigned char*, int);
using GetErrorFn = const char* (*)(void*);

}  // namespace dvimg
