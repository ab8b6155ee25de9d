/*
 * Turns the output writers a process has into a block of fixed-size text fields, and reads that
 * block back into the save dialog's list of types. composeBlock writes the fields; blockTexts and
 * buildTypeList read them by position, so both sides must keep the same field order. The name
 * rules then choose a type and a path from what was typed or proposed. The outcome travels as
 * ResultTexts, whose options are also positional: standingResult fills them from values handed in,
 * and convertResult turns them into numbers.
 */
#include "src/ui/ui_save_dialog_model.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kt_savedlg {

namespace {

constexpr std::string_view sdmTypeMark = "__FT:";
// Ends the list only when a field equals it exactly, whereas the type mark is matched as a prefix
// in any case.
constexpr std::string_view sdmEndMark = "__END";

char sdm_lower(char c) {
    // tolower is undefined for negative values, which bytes of UTF-8 text can be where char is
    // signed, hence the cast.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string sdm_lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = sdm_lower(c);
    return out;
}

bool sdm_startsWithMark(std::string_view s) {
    return s.size() >= sdmTypeMark.size() && sameText(s.substr(0, sdmTypeMark.size()), sdmTypeMark);
}

// The longest start of `s` of at most `room` bytes that does not cut a UTF-8 character.
std::string_view sdm_fitUtf8(std::string_view s, size_t room) {
    if (s.size() <= room) return s;
    // s[n] is the first byte left out. While it is a continuation byte, a character straddles the
    // cut, so the cut moves back. With room 4 and "abc" followed by a two-byte character, s[4] is
    // a continuation byte, n drops to 3 and "abc" remains.
    size_t n = room;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
    return s.substr(0, n);
}

// Writes fields one after another into a block it doesn't own. put makes no bounds check, so room
// must be asked before a group of fields is written; its strict comparison keeps one field back
// for the end marker.
class SdmBlockComposer {
  public:
    explicit SdmBlockComposer(char* block) : block_(block) { std::memset(block_, 0, kBlockSize); }
    // Room for `n` more fields before the end marker's.
    bool room(size_t n) const { return next_ + n < kFieldCount; }
    void put(std::string_view text) {
        char* field = block_ + next_ * kFieldSize;
        const std::string_view fit = sdm_fitUtf8(text, kFieldSize - 1);
        std::memcpy(field, fit.data(), fit.size());
        field[fit.size()] = '\0';
        ++next_;
    }

  private:
    char* block_;
    size_t next_ = 0;
};

// Text that doesn't start with a number, empty text included, gives 0; convertResult relies on
// this for options left blank.
int sdm_toInt(const std::string& s) {
    return std::atoi(s.c_str());
}

double sdm_toReal(const std::string& s) {
    return std::atof(s.c_str());
}

// A missing option reads as empty text and so as 0. The empty string is static because a reference
// to it is returned.
const std::string& sdm_option(const ResultTexts& t, size_t i) {
    static const std::string empty;
    return i < t.options.size() ? t.options[i] : empty;
}

}  // namespace

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (sdm_lower(a[i]) != sdm_lower(b[i])) return false;
    return true;
}

// Compares whole words split at blanks and tabs, so "conv -Quality 80" matches but "conv
// -quality=80" doesn't.
bool hasQualityWord(std::string_view executable) {
    size_t i = 0;
    while (i < executable.size()) {
        while (i < executable.size() && (executable[i] == ' ' || executable[i] == '\t')) ++i;
        size_t end = i;
        while (end < executable.size() && executable[end] != ' ' && executable[end] != '\t') ++end;
        if (end > i && sameText(executable.substr(i, end - i), "-quality")) return true;
        i = end;
    }
    return false;
}

void composeBlock(char* block, std::string_view language, const std::vector<WriterEntry>& writers,
                  BlockNotes* notes) {
    BlockNotes local;
    BlockNotes& n = notes ? *notes : local;
    SdmBlockComposer out(block);
    out.put(std::string("LANG:") + std::string(language));
    for (const WriterEntry& w : writers) {
        // buildTypeList adds these two types itself, so listing them here could show them twice.
        if (sameText(w.dataType, "vrml") || sameText(w.dataType, "vps")) continue;
        // A type or suffix cut short would name another type or file: such a writer is left out.
        if (sdmTypeMark.size() + w.dataType.size() >= kFieldSize || w.suffix.size() >= kFieldSize) {
            ++n.tooLong;
            continue;
        }
        // Each writer takes six fields. With next_ at 1 they fill fields 1 to 6, and field 7 must
        // still exist for the end marker.
        if (!out.room(6)) {
            ++n.dropped;
            continue;
        }
        // The comment is only shown to the user, so put may cut it, unlike the type and suffix
        // above.
        if (w.comment.size() >= kFieldSize) ++n.shortened;
        out.put(std::string(sdmTypeMark) + w.dataType);
        out.put(w.comment);
        out.put(sdm_lowered(w.suffix));
        // Blank sub-format name and depths still take up their fields, so that the quality flag is
        // read as the third text of the sub-format.
        out.put("");
        out.put("");
        out.put(w.quality ? "1" : "0");
    }
    out.put(sdmEndMark);
}

// Blank fields are kept, because buildTypeList tells texts apart by position. Without an end
// marker the reading stops at the last field.
std::vector<std::string> blockTexts(const char* block) {
    std::vector<std::string> out;
    // Field 0 holds the language, which blockIsJapanese reads.
    for (size_t f = 1; f < kFieldCount; ++f) {
        const char* field = block + f * kFieldSize;
        // strnlen keeps the read inside the field even when it has no terminator.
        const std::string text(field, strnlen(field, kFieldSize));
        if (text == sdmEndMark) break;
        out.push_back(text);
    }
    return out;
}

bool blockIsJapanese(const char* block) {
    return std::string_view(block, strnlen(block, kFieldSize)) == "LANG:ja_JP";
}

// Splits the texts into records that each start at a type mark: name, description, suffix, then
// sub-formats of three texts. "__FT:image", "JPEG", "jpg", "", "", "1" gives type "image" with one
// sub-format whose quality is "1".
std::vector<SaveType> buildTypeList(const std::vector<std::string>& texts, bool frontEnd,
                                    int cameraType) {
    std::vector<std::string> all = texts;
    if (!frontEnd) {
        all.insert(all.end(), {"__FT:VPS", "Vector PostScript", "ps"});
        if (cameraType == 3)
            all.insert(all.end(), {"__FT:VRML", "Virtual Reality Modeling Language", "wrl"});
    }
    std::vector<SaveType> types;
    size_t i = 0;
    while (i < all.size() && !sdm_startsWithMark(all[i])) ++i;  // texts before a first type: none
    while (i < all.size()) {
        SaveType t;
        t.name = all[i].substr(sdmTypeMark.size());
        size_t j = i + 1;
        // Never steps over a type mark, so a record that is too short leaves its remaining members
        // empty instead of swallowing the next type.
        auto next_text = [&](std::string* to) {
            if (j < all.size() && !sdm_startsWithMark(all[j])) *to = all[j++];
        };
        next_text(&t.description);
        next_text(&t.suffix);
        while (j < all.size() && !sdm_startsWithMark(all[j])) {
            SubFormat f;
            f.name = all[j++];
            next_text(&f.depths);
            next_text(&f.quality);
            t.formats.push_back(std::move(f));
        }
        types.push_back(std::move(t));
        i = j;
    }
    return types;
}

// The first match wins when types share a suffix, and types past kTypeSearchLimit are not found.
// Gives -1 for no match.
int typeBySuffix(const std::vector<SaveType>& types, std::string_view ext) {
    const int n = std::min(static_cast<int>(types.size()), kTypeSearchLimit);
    for (int i = 0; i < n; ++i)
        if (sameText(types[size_t(i)].suffix, ext)) return i;
    return -1;
}

// A name with a point overrides the selected index, even when its suffix is unknown, which gives
// 0. The result is also 0 for an empty list, so callers must check for that before indexing.
int initialType(const std::vector<SaveType>& types, int selected, std::string_view initialName) {
    const size_t point = initialName.find('.');
    if (point != std::string_view::npos) {
        const int t = typeBySuffix(types, initialName.substr(point + 1));
        return t < 0 ? 0 : t;
    }
    if (selected < 0 || selected >= static_cast<int>(types.size())) return 0;
    return selected;
}

std::string filterText(const SaveType& type) {
    return type.description + " (*." + type.suffix + ")";
}

// Cuts at the first point, not the last: "plot.1.jpg" with suffix "ps" becomes "plot.ps".
std::string nameForType(std::string_view name, std::string_view suffix) {
    std::string base(name.empty() ? std::string_view("Keltrova") : name);
    const size_t point = base.find('.');
    if (point != std::string::npos) base.resize(point);
    return base + "." + std::string(suffix);
}

AcceptedName acceptName(const std::vector<SaveType>& types, int chosenType,
                        const std::string& path) {
    AcceptedName r;
    r.path = path;
    r.type = chosenType;
    const std::string suffix = chosenType >= 0 && chosenType < static_cast<int>(types.size())
                                   ? types[size_t(chosenType)].suffix
                                   : std::string();
    const size_t slash = path.find_last_of('/');
    const size_t point = path.find_last_of('.');
    // A point before the last slash belongs to a folder: "/a.b/plot" has no extension.
    const bool hasExtension = point != std::string::npos && (slash == std::string::npos || point > slash);
    if (!hasExtension) {
        r.path += "." + suffix;
        r.ok = true;
        return r;
    }
    const std::string ext = path.substr(point + 1);
    if (ext.empty()) {  // "name.": the point alone is no extension
        r.path += suffix;
        r.ok = true;
        return r;
    }
    // Tested before the search so that the chosen type stands when several types share this
    // suffix; typeBySuffix would return the first of them.
    if (sameText(ext, suffix)) {
        r.ok = true;
        return r;
    }
    r.type = typeBySuffix(types, ext);
    if (r.type < 0) {
        r.unknownExtension = ext;
        return r;
    }
    r.ok = true;
    return r;
}

// Checks characters only, so empty text, a lone sign and a lone point pass, while "1e3" fails.
bool isNumber(std::string_view text) {
    bool point = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c))) continue;
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if ((c == '+' || c == '-') && i == 0) continue;
        return false;
    }
    return true;
}

// The option indexes must match the order in which standingResult lists them. For any other type
// name only the index and path are set.
void convertResult(const ResultTexts& texts, RunResult* result) {
    result->selected = sdm_toInt(texts.typeIndex);
    result->path = texts.path;
    if (sameText(texts.typeName, "image")) {
        result->outType = static_cast<int>(OutType::Image);
        ImageOptions& o = result->image;
        o.quality = sdm_toInt(sdm_option(texts, 0));
        // A blank quality reads as 0 and so becomes 75.
        if (o.quality < 1) o.quality = 75;
        o.size = sdm_toInt(sdm_option(texts, 1));
        o.width = sdm_toInt(sdm_option(texts, 2));
        o.height = sdm_toInt(sdm_option(texts, 3));
        const int renderer = sdm_toInt(sdm_option(texts, 4));
        o.renderer = renderer == 0 || renderer == 1 ? renderer : 0;
    } else if (sameText(texts.typeName, "vps")) {
        result->outType = static_cast<int>(OutType::VectorPostScript);
        VpsOptions& o = result->vps;
        o.format = sdm_toInt(sdm_option(texts, 0));
        o.backMode = sdm_toInt(sdm_option(texts, 1));
        o.orientation = sdm_toInt(sdm_option(texts, 2));
        o.size = sdm_toInt(sdm_option(texts, 3));
        o.widthMM = sdm_toReal(sdm_option(texts, 4));
        o.heightMM = sdm_toReal(sdm_option(texts, 5));
        // Read as a real and then truncated, so "2.7" gives 2.
        o.colorSub = static_cast<int>(sdm_toReal(sdm_option(texts, 6)));
        o.depthSort = static_cast<int>(sdm_toReal(sdm_option(texts, 7)));
        o.colorTol = sdm_toReal(sdm_option(texts, 8));
    } else if (sameText(texts.typeName, "vrml")) {
        result->outType = static_cast<int>(OutType::Vrml);
        result->vrml.protocol = sdm_toInt(sdm_option(texts, 0));
        result->vrml.indent = sdm_toInt(sdm_option(texts, 1));
    }
}

// Builds the result texts from the values handed in, with fixed defaults for the rest. out is
// written only on success and why only on failure.
bool standingResult(const std::vector<SaveType>& types, int selected, const std::string& fileName,
                    const std::string& folder, const ImageOptions& in, bool sizeActive,
                    bool japanese, ResultTexts* out, std::string* why) {
    if (types.empty()) {
        *why = "no types to save as";
        return false;
    }
    const int type = initialType(types, selected, fileName);
    const SaveType& t = types[size_t(type)];
    std::string path = folder.empty() ? std::string(".") : folder;
    if (path.back() != '/') path += '/';
    // The proposed extension has already steered initialType. An unknown one is replaced: "a.xyz"
    // takes the suffix of type 0.
    path += nameForType(fileName, t.suffix);
    const AcceptedName name = acceptName(types, type, path);
    if (!name.ok) {
        *why = textWith(Text::UnknownExtension, japanese, name.unknownExtension);
        return false;
    }
    ResultTexts r;
    r.typeIndex = std::to_string(name.type);
    r.path = name.path;
    r.typeName = types[size_t(name.type)].name;
    const SaveType& chosen = types[size_t(name.type)];
    if (sameText(r.typeName, "image")) {
        const bool quality = !chosen.formats.empty() && chosen.formats.front().quality == "1";
        // Size 1 is passed on only while sizeActive holds; width and height are passed on either
        // way.
        r.options = {quality ? "75" : "", std::to_string(sizeActive && in.size == 1 ? 1 : 0),
                     std::to_string(in.width), std::to_string(in.height),
                     std::to_string(in.renderer == 1 ? 1 : 0)};
    } else if (sameText(r.typeName, "vps")) {
        // In convertResult's order: size is 3, both millimetre fields are blank and read as 0, and
        // the last text is the colour tolerance.
        r.options = {"0", "0", "0", "3", "", "", "0", "0", "0.10"};
    } else if (sameText(r.typeName, "vrml")) {
        r.options = {"0", "0"};
    }
    *out = std::move(r);
    return true;
}

const char* text(Text which, bool japanese) {
    switch (which) {
        case Text::NotANumber:
            return japanese ? "正数値を入力して下さい" : "Please,Input Positive Number";
        case Text::NoFolder:
            return japanese ? "ディレクトリ：%sは存在しません。" : "Directory:%s is not Exists.";
        case Text::BadWidth:
            return japanese ? "Widthの値が不正です。" : "Width is invaildated value.";
        case Text::BadHeight:
            return japanese ? "Heightの値が不正です。" : "Height is invalidated value.";
        case Text::BadColorTolerance:
            return japanese ? "Color Toleranceの値が不正です。" : "Color Tolerance is invaildated value.";
        case Text::UnknownExtension:
            return japanese ? "拡張子「.%s」の形式では保存できません。ファイルの種類を選ぶか、その拡張子で名前を付けて下さい。"
                            : "No type of file is saved with the extension \".%s\": choose a type, "
                              "or a name that ends in its extension.";
        case Text::UnknownType:
            return japanese ? "未知のエラー 01" : "Unknown Errer";
        case Text::NoBlock:
            return "Err! hMapObject KTsaveDialog_Command";
        case Text::NoBlockView:
            return "Err! pMapView KTsaveDialog";
        case Text::SaveAs:
            return "Save as";
    }
    return "";
}

// Replaces the first "%s" by hand rather than through printf, so percent signs in arg stay as they
// are. "/tmp" gives "Directory:/tmp is not Exists."
std::string textWith(Text which, bool japanese, std::string_view arg) {
    const std::string format = text(which, japanese);
    const size_t at = format.find("%s");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + std::string(arg) + format.substr(at + 2);
}

}  // namespace kt_savedlg
