// Pictures read and written by file name, in any format the image libraries know, for the
// image and movie converters (programs of their own, without objects). Pixels are four bytes
// each, alpha, red, green, blue, the picture's top row first.
//
// A format is named by a kind, in any case: ZIV (also X), JPEG (JPG), TIFF (TIF), PNG, BMP, GIF,
// SGI (RGB), PBM (PPM, PGM, PNM, PXM) and, for reading only, SUN (RAS).
#pragma once

#include <string>
#include <vector>

struct KTpicture {
    int width = 0, height = 0;
    std::vector<unsigned char> argb;
};

struct KTpictureKind;

// The kind of that name, of a file name's suffix, or of a file's contents (its first bytes;
// ZIV by its suffix); null when there is none.
const KTpictureKind* KTpicture_kind_named(const std::string& name);
const KTpictureKind* KTpicture_kind_of_suffix(const std::string& path);
const KTpictureKind* KTpicture_kind_of_contents(const std::string& path);

// "KIND:name" → the kind (null when the text before the first ':' names none, or there is no
// such text; the whole argument is then the name) and the name.
const KTpictureKind* KTpicture_split(const std::string& arg, std::string& path);

// Reads the picture of the file (its kind, or by its contents when kind is null) → true, or
// false with *why, a reason that names the file.
bool KTread_picture(const KTpictureKind* kind, const std::string& path, KTpicture& pic,
                    std::string* why);
// Writes the picture (its kind, or by the name's suffix when kind is null) whole or not at all;
// quality 1 to 100 for JPEG, 0 the default → true, or false with *why.
bool KTwrite_picture(const KTpictureKind* kind, const std::string& path, const KTpicture& pic,
                     int quality, std::string* why);
