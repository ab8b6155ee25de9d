// The command block of the movie converter: the export hands its parameters to the converter
// in a block of shared memory, 14 text fields of 256 bytes, and the converter answers in two of
// them. Each export makes a block of its own, named after the process and the export, and
// gives the converter that name as its one option ("-block NAME"), so that two exports (of one
// program or of several) never share a block.
//
// Every field is a NUL-terminated text of at most 255 bytes, the rest of the field zero;
// numbers are signed decimal texts.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace kt_export {

inline constexpr size_t kFieldSize = 256;
inline constexpr size_t kFieldCount = 14;
inline constexpr size_t kBlockSize = kFieldSize * kFieldCount;  // 3584
// The name the converter opens when it is given none.
inline constexpr const char* kBlockName = "KltvMPEG_Command";
// The converter's option that names the block.
inline constexpr const char* kBlockOption = "-block";

enum Field : size_t {
    kTempPath = 0,     // folder of the frame pictures
    kJapanese = 1,     // "1": messages in Japanese
    kImageName = 2,    // file name of the first frame picture, its number before the suffix
    kCurrentDir = 3,   // folder the movie goes into
    kReserved = 4,     // always "0"
    kTitle = 5,        // title of the export
    kFileName = 6,     // the movie's file name in that folder
    kAnswerDir = 7,    // converter: the folder the movie went into
    kAnswerFile = 8,   // converter: the movie's file name there
    kImageNumber = 9,  // number of frames
    kFlag = 10,        // bit 0: an existing movie of that name is replaced
    kFullPath = 11,    // the movie's whole path; when set it stands for folder and file name
    kVisible = 12,     // the export's window was shown
    kMovieType = 13,   // 0 AVI, 1 MPEG-1, 2 MPEG-2
};

// The text of a field (up to its first NUL, at most 255 bytes).
inline std::string field(const void* block, Field f) {
    const char* p = static_cast<const char*>(block) + f * kFieldSize;
    return std::string(p, strnlen(p, kFieldSize - 1));
}

// Writes the text into the field, zero-filling the rest → false (nothing written) when it has
// more than 255 bytes or holds a NUL.
inline bool set_field(void* block, Field f, std::string_view text) {
    if (text.size() >= kFieldSize || text.find('\0') != std::string_view::npos) return false;
    char* p = static_cast<char*>(block) + f * kFieldSize;
    std::memset(p, 0, kFieldSize);
    std::memcpy(p, text.data(), text.size());
    return true;
}

}  // namespace kt_export
