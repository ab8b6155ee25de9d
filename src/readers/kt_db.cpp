/*
 * Reads the reader and writer catalogues, text files that tie file suffixes to a data type and a
 * program, and hands them to the object manager as parallel string arrays and file search
 * patterns. A load first stores built-in rows, then parses the catalogue into one process-wide
 * linked list, then replaces the rows if the parse gave entries. The list is shared by both
 * catalogues, so it must be emptied after one before the next is read. The same parser and list
 * also serve a plain C++ query that groups the reader's suffixes by description.
 */
#include "src/readers/kt_db.h"

#include <strings.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/file.h"
#include "platform/file/paths.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "src/readers/kt_system.h"

namespace {

// A catalogue line holds at most this many characters; a longer one is split there.
constexpr size_t kLineLimit = 1023;

constexpr const char* kVersionBanner = "Keltrova Version 5.0 \n\nfor Linux";

// Matched exactly, case included, against a line's first token; a line that starts with another
// word is reported and skipped.
const char* const kKeywords[] = {"builtin", "external", "remote"};

// The second token must be one of these, so a new data type has to be added here before a
// catalogue can name it. It joins a search pattern of its own only if kPatterns has a row for it.
const char* const kDataTypes[] = {"image", "field", "ucd",     "ucd3",     "ucd2", "geom", "kvgeo",
                                  "kltv",  "vrml",  "vps",     "cube",     "log",  "pdb",  "lwo",
                                  "kgf",   "dxf",   "polygon", "triangle", "qrv",  "pst",  "exp"};

struct DefaultRow {
    const char* suffix;
    const char* data_type;
    const char* comment;
};

// Used when a catalogue yields no entry; a writer list takes the first row only.
const DefaultRow kDefaults[] = {
    {"x", "image", "ZIV image"},
    {"fld", "field", "ZIV field"},
    {"inp", "ucd", "ZIV UCD"},
    {"geo", "geom", "ZIV geometry"},
    {"kvg", "kvgeo", "Keltrova Visualized Geometry"},
    {"v", "kltv", "Keltrova Application"},
};

// The six search patterns: all entries, then one group per data type.
struct PatternGroup {
    const char* name;       // after "<kind>_"
    const char* data_type;  // null: every entry
    const char* fallback;   // the pattern when the catalogue gave no entry
};

// The row with the null data type has to stay first: KTdb_fill_lists gives it each entry
// unconditionally and compares types from index 1 on.
const PatternGroup kPatterns[] = {
    {"searchPattern", nullptr, "*.x;*.fld;*.inp;*.geo;*.v"},
    {"IsearchPattern", "image", "*.x"},
    {"FsearchPattern", "field", "*.fld"},
    {"UsearchPattern", "ucd", "*.inp"},
    {"GsearchPattern", "geom", "*.geo"},
    {"VsearchPattern", "kltv", "*.v"},
};

// The process-wide list of entries of the catalogue being read; freed at exit too.
struct EntryList {
    // Owns the chain: entries are reached through next and deleted by clear().
    KTdb_entry* head = nullptr;
    KTdb_entry* tail = nullptr;
    ~EntryList() { clear(); }
    void clear() {
        while (head) {
            // The link is read before the entry that holds it is deleted.
            KTdb_entry* next = head->next;
            delete head;
            head = next;
        }
        tail = nullptr;
    }
    // Takes ownership of an entry made with new. Adding at the tail keeps catalogue order, which
    // the array rows and the index of KTdb_get_entry follow.
    void append(KTdb_entry* e) {
        e->prev = tail;
        e->next = nullptr;
        if (tail) {
            tail->next = e;
        } else {
            head = e;
        }
        tail = e;
    }
};

EntryList& entries() {
    static EntryList list;
    return list;
}

template <size_t N>
bool isOneOf(const std::string& text, const char* const (&table)[N]) {
    for (const char* t : table) {
        if (text == t) return true;
    }
    return false;
}

// Reads at most maxChars characters, up to and including a line feed; false at the end of
// the file when nothing was read.
bool readChunk(FILE* fp, size_t maxChars, std::string& out) {
    out.clear();
    while (out.size() < maxChars) {
        int c = std::fgetc(fp);
        if (c == EOF) break;
        out += static_cast<char>(c);
        if (c == '\n') break;
    }
    // A carriage return before the line feed is part of the line end, not one of the line's
    // characters: a file with "\r\n" splits and joins its lines where one with "\n" does.
    if (!out.empty() && out.back() == '\r') {
        // A '\r' is last here when the limit fell between "\r" and "\n", or when the file has a
        // lone '\r'. Taking the '\n' now may make the chunk one character longer than maxChars,
        // but otherwise the next read would begin with it and see an empty line. Any other
        // character is pushed back.
        int c = std::fgetc(fp);
        if (c == '\n') {
            out += '\n';
        } else if (c != EOF) {
            std::ungetc(c, fp);
        }
    }
    return !out.empty();
}

void cutAtLineEnd(std::string& line) {
    size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.resize(end);
}

// One catalogue line, joined over backslash continuations while it fits, without its end.
bool readCatalogueLine(FILE* fp, std::string& line) {
    if (!readChunk(fp, kLineLimit, line)) return false;
    std::string more;
    for (;;) {
        size_t ending = 0;
        if (line.ends_with("\r\n")) {
            ending = 2;
        } else if (line.ends_with('\n')) {
            ending = 1;
        }
        // The size test keeps the index from wrapping below zero on a line that is nothing but its
        // line end. A chunk cut by the limit or by the end of the file has no line end, so a
        // backslash there does not continue it.
        if (ending == 0 || line.size() <= ending || line[line.size() - ending - 1] != '\\') break;
        // Drops the backslash together with the line end: "abc\" plus a line feed has size 5 and
        // ending 1, is cut to 3, and "def" then joins as "abcdef". If no room is left or the file
        // ends, the line stands without its backslash.
        line.resize(line.size() - ending - 1);
        if (line.size() >= kLineLimit || !readChunk(fp, kLineLimit - line.size(), more)) break;
        line += more;
    }
    cutAtLineEnd(line);
    return true;
}

// The catalogue search list: the platform's catalogue folders, then the installation's.
std::string catalogueSearchList() {
    // The entries are separated by spaces, which is the separator KTdb_read_file passes to
    // FILEpath_fopen.
    std::string list = OMget_path(5);
    std::vector<char> expanded(8192);
    if (FILEmap_variables("$XP_PATH<0>/runtime/Keltrova", expanded.data(), expanded.size())) {
        list += ' ';
        list += expanded.data();
    }
    return list;
}

// Callers pass columns of equal length, so row i means the same entry in each of the arrays.
void setArrayRows(OMobj_id array, const std::vector<const char*>& rows) {
    OMset_array_size(array, static_cast<int64_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        OMset_str_array_val(array, static_cast<int64_t>(i), rows[i]);
    }
}

void loadLists(OMobj_id obj, const char* kind, const char* envName, const char* defaultName,
               const char* header) {
    const std::string prefix = std::string(kind) + "_";
    const kt::om::Params p(obj);
    OMobj_id module = p.find((prefix + "module").c_str());
    OMobj_id executable = p.find((prefix + "executable").c_str());
    OMobj_id suffix = p.find((prefix + "file_suffix").c_str());
    OMobj_id data_type = p.find((prefix + "data_type").c_str());
    OMobj_id comment = p.find((prefix + "comment").c_str());
    OMobj_id help = p.find((prefix + "help").c_str());
    // The built-in rows go in before the catalogue is tried. When it cannot be opened, is refused
    // or has no usable line, count is 0 and KTdb_fill_lists leaves these rows standing.
    KTdb_set_default_lists(module, executable, suffix, data_type, comment, help, kind);
    const char* name = std::getenv(envName);
    // A variable that is set but empty counts as not set.
    if (!name || !*name) name = defaultName;
    int count = KTdb_read_file(name, header, KT_DB_VERSION);
    KTdb_fill_lists(obj, module, executable, suffix, data_type, comment, help, count, kind);
    char version[64];
    // This is the version the program supports, not the number found in the file: 1 would give the
    // header followed by " 1.00".
    std::snprintf(version, sizeof version, " %.2f", KT_DB_VERSION);
    p.set((prefix + "db_version").c_str(), std::string(header) + version);
}

}  // namespace

// Accepts a first line that begins with the header text and carries a version no newer than the
// given one; older files pass. It leaves the stream just after that line, where the entries start.
int KTdb_check_header(FILE* fp, const char* header, double version) {
    std::string line;
    if (!fp || !header || !readChunk(fp, kLineLimit, line) ||
        line.compare(0, std::strlen(header), header) != 0) {
        ERRprint(2, "Error: Invalid Reader/Writer DB File Header");
        return 0;
    }
    cutAtLineEnd(line);
    // A header without a number after its colon says nothing about its version: refused.
    float fileVersion = 0;
    size_t colon = line.find(':');
    // The number is taken after the line's first colon, even if that colon belongs to the header
    // text. The finite test is needed because "%f" also reads "nan", and a NaN would pass the
    // version test below, since it compares greater than nothing.
    if (colon == std::string::npos ||
        std::sscanf(line.c_str() + colon + 1, "%f", &fileVersion) != 1 ||
        !std::isfinite(fileVersion)) {
        ERRprint(2, "Error: Invalid Reader/Writer DB File Header");
        return 0;
    }
    if (fileVersion > version) {
        ERRprint(2, "%s: %.2f > %.2f", "Error Invalid Reader/Writer DB File Version",
                 static_cast<double>(fileVersion), version);
        return 0;
    }
    return 1;
}

// Returns how many entries it appended, 0 also when the file cannot be opened or its header is
// refused. It does not clear the list first, so the list must be empty for the count and the
// indexes to match this file.
int KTdb_read_file(const char* name, const char* header, double version) {
    if (!name) return 0;
    FILE* fp = FILEpath_fopen(name, "rt", catalogueSearchList().c_str(), ' ');
    if (!fp) {
        ERRprint(2, "Error: unable to open a reader/writer db file: %s\n", name);
        return 0;
    }
    if (!KTdb_check_header(fp, header, version)) {
        std::fclose(fp);
        return 0;
    }
    int count = 0;
    int lineNo = 1;
    std::string line, keyword, dataType, token;
    while (readCatalogueLine(fp, line)) {
        ++lineNo;
        if (line.empty() || line[0] == '#') continue;
        const char* pos = KTread_token(line.c_str(), keyword);
        if (!isOneOf(keyword, kKeywords)) {
            ERRprint(2, "Error: Undefined keyword: %s at line %d\n", keyword.c_str(), lineNo);
            // A bad line costs only itself; the lines after it are still read.
            continue;
        }
        pos = KTread_token(pos, dataType);
        if (!isOneOf(dataType, kDataTypes)) {
            ERRprint(2, "Error: Undefined type: %s at line %d\n", dataType.c_str(), lineNo);
            continue;
        }
        try {
            // The entry stays with the unique_ptr until its fields are filled, so an allocation
            // failure midway frees it.
            auto entry = std::make_unique<KTdb_entry>();
            KTdb_set_field(entry.get(), "keyword", keyword.c_str());
            KTdb_set_field(entry.get(), "data_type", dataType.c_str());
            // The file gives help before comment; the record keeps comment before help.
            for (const char* field : {"suffix", "executable", "help", "comment"}) {
                // The position moves on from token to token, so the field order in the list above
                // is the column order of the file.
                pos = KTread_token(pos, token);
                KTdb_set_field(entry.get(), field, token.c_str());
            }
            // The list takes over the entry here and deletes it in clear().
            entries().append(entry.release());
            ++count;
        } catch (const std::bad_alloc&) {
            ERRprint(2, "%s\n", "Error: Unable to allocate memory for list");
            // Stops reading but keeps the entries gathered so far, and count covers exactly those.
            break;
        }
    }
    std::fclose(fp);
    return count;
}

// Returns 1 when the field name is known, else 0 with the entry unchanged. A null text is stored
// as an empty one.
int KTdb_set_field(KTdb_entry* entry, const char* field, const char* text) {
    if (!entry || !field) return 0;
    std::string value = text ? text : "";
    if (std::strcmp(field, "keyword") == 0) {
        entry->keyword = std::move(value);
    } else if (std::strcmp(field, "data_type") == 0) {
        entry->data_type = std::move(value);
    } else if (std::strcmp(field, "suffix") == 0) {
        entry->suffix = std::move(value);
    } else if (std::strcmp(field, "executable") == 0) {
        entry->executable = std::move(value);
    } else if (std::strcmp(field, "comment") == 0) {
        entry->comment = std::move(value);
    } else if (std::strcmp(field, "help") == 0) {
        // An empty help text is replaced, so an entry set through here has a help page to name.
        entry->help = value.empty() ? "default.htm" : std::move(value);
    } else {
        return 0;
    }
    return 1;
}

// Gives the texts of entry n, counted from 0, walking from the head each time. Returns 6, or 0
// with texts untouched when there is no such entry. The pointers lead into the entry and die with
// KTdb_free_list.
int KTdb_get_entry(const char* texts[6], int n) {
    if (!texts || n < 0) return 0;
    const KTdb_entry* e = entries().head;
    for (int i = 0; e && i < n; ++i) e = e->next;
    if (!e) return 0;
    texts[0] = e->keyword.c_str();
    texts[1] = e->data_type.c_str();
    texts[2] = e->suffix.c_str();
    texts[3] = e->executable.c_str();
    texts[4] = e->comment.c_str();
    texts[5] = e->help.c_str();
    return 6;
}

void KTdb_free_list() {
    entries().clear();
}

void KTdb_set_default_lists(OMobj_id module, OMobj_id executable, OMobj_id suffix,
                            OMobj_id data_type, OMobj_id comment, OMobj_id help, const char* kind) {
    // "read" gets all six default rows; another kind, or null, gets just the first, the image row.
    const size_t rows = kind && std::strcmp(kind, "read") == 0 ? std::size(kDefaults) : 1;
    std::vector<const char*> modules, executables, suffixes, types, comments, helps;
    for (size_t i = 0; i < rows; ++i) {
        modules.push_back("builtin");
        executables.push_back("");
        suffixes.push_back(kDefaults[i].suffix);
        types.push_back(kDefaults[i].data_type);
        comments.push_back(kDefaults[i].comment);
        helps.push_back("default.htm");
    }
    setArrayRows(module, modules);
    setArrayRows(executable, executables);
    setArrayRows(suffix, suffixes);
    setArrayRows(data_type, types);
    setArrayRows(comment, comments);
    setArrayRows(help, helps);
}

void KTdb_fill_lists(OMobj_id obj, OMobj_id module, OMobj_id executable, OMobj_id suffix,
                     OMobj_id data_type, OMobj_id comment, OMobj_id help, int count,
                     const char* kind) {
    std::string patterns[std::size(kPatterns)];
    if (count > 0) {
        std::vector<const char*> modules, executables, suffixes, types, comments, helps;
        int i = 0;
        // The vectors hold pointers into the entries, so the list must live until the arrays have
        // been set; it is freed as the last step.
        for (const KTdb_entry* e = entries().head; e && i < count; e = e->next, ++i) {
            modules.push_back(e->keyword.c_str());
            executables.push_back(e->executable.c_str());
            suffixes.push_back(e->suffix.c_str());
            types.push_back(e->data_type.c_str());
            comments.push_back(e->comment.c_str());
            helps.push_back(e->help.c_str());
            const std::string item = "*." + e->suffix + ";";
            // Each item ends in a semicolon: suffixes "x" and "fld" give "*.x;*.fld;", while the
            // fallbacks have none at the end.
            patterns[0] += item;
            // Starts at 1 because row 0 has a null type, which must not be compared with a string.
            // Types match exactly, so a "ucd2" entry appears in the overall pattern but not in the
            // "ucd" one. A group without entries gets an empty pattern, not its fallback.
            for (size_t g = 1; g < std::size(kPatterns); ++g) {
                if (e->data_type == kPatterns[g].data_type) patterns[g] += item;
            }
        }
        setArrayRows(module, modules);
        setArrayRows(executable, executables);
        setArrayRows(suffix, suffixes);
        setArrayRows(data_type, types);
        setArrayRows(comment, comments);
        setArrayRows(help, helps);
    } else {
        // The arrays are not touched here; they keep what they held, which in loadLists is the
        // default rows.
        for (size_t g = 0; g < std::size(kPatterns); ++g) patterns[g] = kPatterns[g].fallback;
    }
    const std::string prefix = std::string(kind ? kind : "") + "_";
    for (size_t g = 0; g < std::size(kPatterns); ++g) {
        kt::om::Params(obj).set((prefix + kPatterns[g].name).c_str(), patterns[g]);
    }
    KTdb_free_list();
}

void KTdb_load_reader_lists(OMobj_id obj) {
    loadLists(obj, "read", "KT_READER_DB_FILE", "reader.db", KT_READER_DB_HEADER);
}

void KTdb_load_writer_lists(OMobj_id obj) {
    loadLists(obj, "write", "KT_WRITER_DB_FILE", "writer.db", KT_WRITER_DB_HEADER);
}

// Returns pairs of a description and its suffixes, in the order they first appear. It uses the
// shared list and empties it before returning, so it must not run while a load is using that list.
std::vector<std::pair<std::string, std::vector<std::string>>> KTdb_reader_file_kinds() {
    std::vector<std::pair<std::string, std::vector<std::string>>> kinds;
    std::vector<std::string> seen;
    auto add = [&](const std::string& suffix, const std::string& data_type,
                   const std::string& comment) {
        // Application files are left out, as are entries without a suffix.
        if (suffix.empty() || data_type == "kltv") return;
        // The first entry of a suffix is the one that reads it.
        for (const std::string& s : seen)
            if (strcasecmp(s.c_str(), suffix.c_str()) == 0) return;
        // Suffixes compare without regard to case, so after "x" a later "X" is dropped, even under
        // another description.
        seen.push_back(suffix);
        // Entries with the same comment merge into one kind; without a comment the data type
        // serves as the name.
        const std::string name = comment.empty() ? data_type : comment;
        for (auto& [k, suffixes] : kinds) {
            if (k == name) {
                suffixes.push_back(suffix);
                return;
            }
        }
        kinds.push_back({name, {suffix}});
    };
    const char* name = std::getenv("KT_READER_DB_FILE");
    if (!name || !*name) name = "reader.db";
    const int count = KTdb_read_file(name, KT_READER_DB_HEADER, KT_DB_VERSION);
    for (int n = 0; n < count; ++n) {
        const char* texts[6] = {};
        if (KTdb_get_entry(texts, n) != 6) break;
        add(texts[2] ? texts[2] : "", texts[1] ? texts[1] : "", texts[4] ? texts[4] : "");
    }
    // The list can go now, because add() has copied the texts into strings of its own.
    KTdb_free_list();
    // Without catalogue entries the default rows are used; "v" is dropped as an application, which
    // leaves five kinds of one suffix each.
    if (count <= 0)
        for (const DefaultRow& r : kDefaults) add(r.suffix, r.data_type, r.comment);
    return kinds;
}

// The order of the two loads is free, since each ends by emptying the shared list. It returns 1
// even when a catalogue could not be read, as the default rows then stand in.
int KTinst_data_obj(OMobj_id obj, int /*event_mask*/, int /*seq_num*/) {
    kt::om::Params(obj).set("versionString", kVersionBanner);
    KTdb_load_reader_lists(obj);
    KTdb_load_writer_lists(obj);
    return 1;
}

// There is nothing to release here: the loads made by KTinst_data_obj have already freed their
// entries.
int KTdel_data_obj(OMobj_id /*obj*/, int /*event_mask*/, int /*seq_num*/) {
    return 1;
}
