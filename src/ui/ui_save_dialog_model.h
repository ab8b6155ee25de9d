// What the save dialog knows without a display: the command block through which the save dialog
// object hands its output types to the window, the list of types built from it, the file name
// kept in step with the chosen type, the checks of typed numbers, the option texts of an
// accepted dialog and the values they become, and the dialog's texts in English and Japanese.
//
// The command block is 256 fields of 256 bytes, each a NUL-terminated text: field 0 "LANG:" and
// the language, then six fields per output type ("__FT:" and the type's name, its description,
// its suffix, then one sub-format: name, colour depths, quality flag "1" or "0"), then "__END".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kt_savedlg {

inline constexpr size_t kFieldSize = 256;
inline constexpr size_t kFieldCount = 256;
inline constexpr size_t kBlockSize = kFieldSize * kFieldCount;  // 65536
// Groups of six fields that fit between field 0 and the end marker.
inline constexpr int kMaxWriterGroups = static_cast<int>((kFieldCount - 2) / 6);  // 42
// The type search at construction and acceptance looks at this many types.
inline constexpr int kTypeSearchLimit = 256;

// ---- composing the block ----

// One writer of the writer catalogue as the block carries it.
struct WriterEntry {
    std::string dataType;
    std::string comment;
    std::string suffix;
    bool quality = false;  // the executable column names "-quality"
};

// What composing the block left out, for the one report of the caller.
struct BlockNotes {
    int dropped = 0;    // writers beyond the block's room
    int tooLong = 0;    // writers whose type or suffix does not fit a field
    int shortened = 0;  // descriptions cut to fit a field
};

// Whether an executable column holds the word "-quality" (words separated by blanks or tabs,
// compared without regard to case).
bool hasQualityWord(std::string_view executable);

// Writes the whole block into `block` (kBlockSize bytes): the language, the writers (data types
// "vrml" and "vps" skipped: the window adds those types itself) with their suffixes in lower
// case, and the end marker. No text runs past its field and no field past the block; what does
// not fit is counted in `notes`.
void composeBlock(char* block, std::string_view language, const std::vector<WriterEntry>& writers,
                  BlockNotes* notes);

// ---- reading the block ----

// The texts of fields 1, 2, ... up to, and without, the first "__END" (each read no further
// than its field's end).
std::vector<std::string> blockTexts(const char* block);
// Field 0 is exactly "LANG:ja_JP".
bool blockIsJapanese(const char* block);

struct SubFormat {
    std::string name;
    std::string depths;   // colour depths, as ",1,4,8,"
    std::string quality;  // "1": the quality factor applies
};

struct SaveType {
    std::string name;  // "image", "VPS", "VRML", ...
    std::string description;
    std::string suffix;
    std::vector<SubFormat> formats;
};

// The type list from the block's texts; then, unless in front-end mode, Vector PostScript, and
// VRML when the camera type is 3.
std::vector<SaveType> buildTypeList(const std::vector<std::string>& texts, bool frontEnd,
                                    int cameraType);

// The first type (of the first kTypeSearchLimit) whose suffix equals `ext` without regard to
// case, or -1.
int typeBySuffix(const std::vector<SaveType>& types, std::string_view ext);
// The type the dialog opens with: the one whose suffix the initial name's text after its first
// point names (type 0 when none does), else `selected` (kept within the list).
int initialType(const std::vector<SaveType>& types, int selected, std::string_view initialName);
// The filter of a type as the file dialog shows it: "description (*.suffix)".
std::string filterText(const SaveType& type);

// Case-insensitive comparison of two texts.
bool sameText(std::string_view a, std::string_view b);

// ---- the file name in step with the type ----

// The name in the file-name field after the user picked a type of that suffix: the part before
// the first point ("Keltrova" for an empty name), a point and the suffix.
std::string nameForType(std::string_view name, std::string_view suffix);

// What the acceptance makes of the chosen path and type.
struct AcceptedName {
    bool ok = false;
    std::string path;  // the path, its extension fixed
    int type = -1;     // the type the extension names
    std::string unknownExtension;  // !ok: the extension no type has
};
// A name without an extension takes the chosen type's suffix; a name whose extension is
// another type's switches to that type; a name whose extension no type has is refused.
AcceptedName acceptName(const std::vector<SaveType>& types, int chosenType, const std::string& path);

// ---- typed numbers ----

// Decimal digits with at most one decimal point and a sign only as the first character; the
// empty text counts as a number.
bool isNumber(std::string_view text);

// ---- results ----

enum class OutType { Image = 1, VectorPostScript = 2, Vrml = 3 };

struct ImageOptions {
    int size = 0;  // 0 "Default", 1 "User"
    int quality = 75;
    int width = 0;
    int height = 0;
    int renderer = 0;  // 0 software, 1 OpenGL
};

struct VpsOptions {
    int format = 0;       // 0 colour, 1 greyscale
    int orientation = 0;  // 0 landscape, 1 portrait
    int backMode = 0;     // 0 white, 1 black, 2 keep
    int size = 3;         // 0 EPS(user), 1 A(letter), 2 B, 3 A4, 4 A3
    double widthMM = 0;   // not above 0: no value
    double heightMM = 0;
    int colorSub = 0;
    int depthSort = 0;
    double colorTol = 0.1;
};

struct VrmlOptions {
    int protocol = 0;  // 0 VRML 1.0, 1 VRML 2.0
    int indent = 0;
};

// The texts an accepted dialog leaves, as its window reads them from its controls.
struct ResultTexts {
    std::string typeIndex;
    std::string path;
    std::string typeName;
    // "Image": quality ("" when the type has no quality setting), size, width, height, renderer.
    // "VPS": format, background, orientation, size, widthMM, heightMM, colour subdivision, depth
    // sort, colour tolerance. "VRML": version, indent.
    std::vector<std::string> options;
};

struct RunResult {
    int selected = 0;
    std::string path;
    int outType = 1;
    ImageOptions image;
    VpsOptions vps;
    VrmlOptions vrml;
};

// Turns the result texts into values: the type index and path always, the options of the named
// type; any other type name leaves the out type and the options as they were.
void convertResult(const ResultTexts& texts, RunResult* result);

// The result of the dialog accepted as it opens, for a run without windows that answers its
// dialogs itself: the proposed name ("Keltrova" when none) with the initial type's suffix, in
// `folder`, and the initial values of that type's panel → false with the refusal's text in
// *why when the name's extension is one no type has, or there are no types.
bool standingResult(const std::vector<SaveType>& types, int selected, const std::string& fileName,
                    const std::string& folder, const ImageOptions& in, bool sizeActive,
                    bool japanese, ResultTexts* out, std::string* why);

// ---- texts ----

enum class Text {
    NotANumber,
    NoFolder,  // %s: the folder
    BadWidth,
    BadHeight,
    BadColorTolerance,
    UnknownExtension,  // %s: the extension
    UnknownType,       // a type that is none of image, Vector PostScript and VRML
    NoBlock,
    NoBlockView,
    SaveAs,
};
// The text in English, or Japanese where the dialog has one.
const char* text(Text which, bool japanese);
// The text with its one %s filled in.
std::string textWith(Text which, bool japanese, std::string_view arg);

}  // namespace kt_savedlg
