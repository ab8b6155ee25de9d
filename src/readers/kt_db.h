// The reader and writer catalogues ("reader.db", "writer.db"): which suffixes the program opens
// or saves, through which built-in reader or external converter. A catalogue read appends its
// entries to one process-wide list; the caller uses them and frees the list before the next
// read. The data object's instance method loads both catalogues into its string arrays.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

struct OMobj_id;

// One catalogue entry. The field order here is the record's; the order of the tokens on a
// catalogue line is different (keyword, data type, suffix, executable, help, comment).
struct KTdb_entry {
    KTdb_entry* prev = nullptr;
    KTdb_entry* next = nullptr;
    std::string keyword;
    std::string data_type;
    std::string suffix;
    std::string executable;
    std::string comment;
    std::string help;
};

// Header texts of the two kinds of catalogue and the version every caller accepts.
inline constexpr const char* KT_READER_DB_HEADER = "# Keltrova Reader Module Library Version:";
inline constexpr const char* KT_WRITER_DB_HEADER = "# Keltrova Writer Module Library Version:";
inline constexpr double KT_DB_VERSION = 1.0;

// Opens the catalogue on the catalogue search list, checks its header and appends its valid
// entries to the list (the list is not emptied first). Returns the number of entries appended:
// 0 when the file cannot be opened or its header is refused. Problems go to stderr.
int KTdb_read_file(const char* name, const char* header, double version);

// Reads line 1 of the stream: 1 when it begins with the header text and the number after its
// first colon is not above version, else 0 (with a message on stderr).
int KTdb_check_header(FILE* fp, const char* header, double version);

// Stores a copy of text in the field named "keyword", "data_type", "suffix", "executable",
// "comment" or "help" (an empty help becomes "default.htm") → 1; 0 for any other name.
int KTdb_set_field(KTdb_entry* entry, const char* field, const char* text);

// The texts of entry n (from 0) in record order: keyword, data type, suffix, executable,
// comment, help → 6; 0 when n is out of the list. The texts stay owned by the list.
int KTdb_get_entry(const char* texts[6], int n);

// Frees every entry and empties the list.
void KTdb_free_list();

// Sizes the six arrays to the built-in defaults (six rows for kind "read", one for "write")
// and fills them.
void KTdb_set_default_lists(OMobj_id module, OMobj_id executable, OMobj_id suffix,
                            OMobj_id data_type, OMobj_id comment, OMobj_id help, const char* kind);

// Copies count entries of the list into the six arrays (count 0: the defaults stay), stores
// the search patterns "<kind>_searchPattern" ... in obj and frees the list.
void KTdb_fill_lists(OMobj_id obj, OMobj_id module, OMobj_id executable, OMobj_id suffix,
                     OMobj_id data_type, OMobj_id comment, OMobj_id help, int count,
                     const char* kind);

// Loads one catalogue into the "read_*" / "write_*" sub-objects of the data object.
void KTdb_load_reader_lists(OMobj_id obj);
void KTdb_load_writer_lists(OMobj_id obj);

// The kinds of file the reader catalogue opens, as a file chooser offers them: one per
// description (comment), with the suffixes of every entry that has it, in the catalogue's
// order; application files (data type "kltv") are left out. The built-in rows stand in for a
// catalogue that cannot be read.
std::vector<std::pair<std::string, std::vector<std::string>>> KTdb_reader_file_kinds();

// Instance and delete methods of the data object → 1.
int KTinst_data_obj(OMobj_id obj, int event_mask, int seq_num);
int KTdel_data_obj(OMobj_id obj, int event_mask, int seq_num);
