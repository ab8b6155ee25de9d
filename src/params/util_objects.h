// What the small file, folder, registry and plug-in objects (Keltrova.KTcopyFile, KTtempDir,
// KTgetRegKey, KTload_plugin, ...) share beyond their generated classes: the mark of the
// folders they make, and the hooks through which tests stand in for the programs they start.
#pragma once

#include <string>

// A folder that KTprepareMaking made holds an empty file of this name; only such a folder is
// ever emptied again, so that a value naming any other folder cannot lose the user's files.
inline constexpr const char* KTutil_made_mark = ".keltrova-made";

// The image converter that KTtransFiles runs; empty: "imgconv" beside the program, else on
// the PATH. Tests put a stand-in of their own.
void KTutil_set_image_converter(const std::string& program);

// Opens a document with the desktop's program for it (KTDDEApp) → true when it was handed
// over. Tests put their own; null goes back to the desktop's opener.
using KTutil_document_opener = bool (*)(const std::string& path, std::string* why);
void KTutil_set_document_opener(KTutil_document_opener opener);

// The temporary folders that KTtempDir objects still hold (tests).
int KTutil_temp_folders_held();
