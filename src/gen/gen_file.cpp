/*
 * Opens files for file objects and works out positions inside them: just past a pattern match,
 * after a number of lines, or at a later word of a line. FileUpdate keeps the open stream in the
 * file record; the position methods reach it through their object's "file" reference, seek to
 * their "offset" and read forward from there. Objects that refer to one file share its stream, so
 * each method seeks before it reads and leaves the stream wherever it stopped. A result of 1 means
 * the position was set. GMODfile_types_init must run before objects of these types can be used.
 */
#include "src/gen/gen_file.h"

#include <regex.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "src/gen/gen_file_access.h"

namespace {

const OMcstruct_member kFileMembers[] = {
    {"name", 8, 0, 3, static_cast<int>(offsetof(FileStruct, name))},
    {"fptr", 7, 0, 3, static_cast<int>(offsetof(FileStruct, fptr))},
    {"status", 3, 0, 3, static_cast<int>(offsetof(FileStruct, status))},
    {"cur_offset", 3, 0, 3, static_cast<int>(offsetof(FileStruct, cur_offset))},
};
const OMcstruct_desc kFileDesc = {static_cast<int>(sizeof(FileStruct)), 8,
                                  static_cast<int>(std::size(kFileMembers)), kFileMembers};

// The bits follow the order of kFileMembers, 1 << index: cur_offset at index 3 is 8. Reordering or
// inserting members means changing both.
enum : uint64_t { kBitName = 1, kBitFptr = 2, kBitStatus = 4, kBitOffset = 8 };

// A pattern string and its compiled expression, released on every way out.
struct Pattern {
    char* text = nullptr;
    regex_t re{};
    // Set only once regcomp has succeeded, since regfree must not be given an expression that
    // failed to compile.
    bool compiled = false;
    ~Pattern() {
        if (compiled) regfree(&re);
        std::free(text);
    }
};

}  // namespace

// ---- common steps ----

namespace kt_gen {

std::string obj_path(OMobj_id obj) {
    return OMobj_path_text(obj, OMnull_obj);
}

// Finds the stream behind obj and reads its integer parameters on the way. *fp is null unless the
// result is 1. A missing file reference or a null stream gives 0 without a message; other failures
// pass on the object manager's status, and -1 is reported.
int file_stream(OMobj_id obj, const char* routine, std::initializer_list<IntParam> params,
                FILE** fp) {
    *fp = nullptr;
    const OMobj_id file_ref = OMfind_subobj(obj, OMstr_to_name("file"), 0);
    if (OMis_null_obj(file_ref)) return 0;
    OMobj_id file = OMnull_obj;
    int st = OMget_obj_val(file_ref, &file);
    if (st != 1) {
        if (st == -1)
            ERRverror(routine, ERR_ERROR, "can't get file object: %s", obj_path(obj).c_str());
        return st;
    }
    for (const IntParam& p : params) {
        st = OMget_name_int_val(obj, OMstr_to_name(p.name), p.value);
        if (st == 1) continue;
        // A parameter without a message is optional: if it cannot be read it counts as 0 and the
        // work goes on. One with a message ends the call.
        if (!p.message) {
            *p.value = 0;
            continue;
        }
        if (st == -1) ERRverror(routine, ERR_ERROR, p.message, obj_path(obj).c_str());
        return st;
    }
    const OMobj_id fptr = OMfind_subobj(file, OMstr_to_name("fptr"), 0);
    if (OMis_null_obj(fptr)) {
        ERRverror(routine, ERR_ERROR, "can't get file pointer object: %s", obj_path(obj).c_str());
        return -1;
    }
    void* stream = nullptr;
    st = OMget_ptr_val(fptr, &stream, 0);
    if (st != 1) {
        if (st == -1)
            ERRverror(routine, ERR_ERROR, "file pointer is not set: %s", obj_path(obj).c_str());
        return st;
    }
    if (!stream) return 0;
    *fp = static_cast<FILE*>(stream);
    return 1;
}

// The message must take a long long and then a string, in that order, as both are passed to it on
// failure. The range is tested before the cast, so 2147483647 is still tried while 2147483648 is
// refused without a seek.
bool seek_to(FILE* fp, int64_t pos, const char* routine, const char* message, OMobj_id obj) {
    // Positions are 32-bit signed numbers in these files.
    if (pos >= 0 && pos <= INT32_MAX && std::fseek(fp, static_cast<long>(pos), SEEK_SET) == 0)
        return true;
    ERRverror(routine, ERR_ERROR, message, static_cast<long long>(pos), obj_path(obj).c_str());
    return false;
}

// Reads up to and including a newline, at most 255 bytes, so buf needs 256. A 300-byte line comes
// back as 255 and then 45. The count, not the string length, is what callers add to their
// position, since a zero byte in the file would cut the string short. -1 means that nothing was
// left to read.
int read_piece(FILE* fp, char* buf) {
    int n = 0;
    while (n < 255) {
        const int c = std::getc(fp);
        if (c == EOF) break;
        buf[n++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    buf[n] = '\0';
    return n == 0 ? -1 : n;
}

}  // namespace kt_gen

using kt_gen::IntParam;
using kt_gen::obj_path;

// ---- the file object ----

const OMcstruct_desc* FileStruct_Desc__stub() {
    return &kFileDesc;
}

// Reopens the file under the current name. The result is 1 even when opening fails; the failure
// shows as status 0 and a null fptr.
int FileUpdate(void* record, uint64_t*) {
    auto* f = static_cast<FileStruct*>(record);
    if (!f) return 1;
    OMcstruct_resolve_ptr(f);
    uint64_t mask = 0;
    // The old stream is closed before the new one is opened, or it would leak at each change of
    // name. The mask remembers these resets so that cur_offset is also written back if the new
    // file cannot be opened.
    if (f->status && f->fptr) {
        std::fclose(f->fptr);
        f->fptr = nullptr;
        f->cur_offset = 0;
        f->status = 0;
        mask |= kBitStatus | kBitOffset;
    }
    // Only a regular file: a FIFO or a device named here must not hang the network.
    std::string path;
    f->fptr = (f->name && kt::file::expand_name(f->name, path)) ? kt::file::open_input(path)
                                                                : nullptr;
    if (!f->fptr) {
        ERRverror("FileUpdate", ERR_ERROR, "cannot open file %s", f->name ? f->name : "");
        f->status = 0;
        OMcstruct_update_om(f, mask | kBitFptr | kBitStatus);
        return 1;
    }
    f->status = 1;
    f->cur_offset = 0;
    OMcstruct_update_om(f, mask | kBitFptr | kBitStatus | kBitOffset);
    return 1;
}

int FileDel(void* record) {
    auto* f = static_cast<FileStruct*>(record);
    // Clearing both fields after closing keeps a second call from closing the same stream again.
    if (f && f->status && f->fptr) {
        std::fclose(f->fptr);
        f->fptr = nullptr;
        f->status = 0;
    }
    return 1;
}

// ---- the offset types ----

int file_offset_type(OMobj_id, int* type) {
    *type = 6;
    return 1;
}

// Gives the position just past the first match at or after "offset". Matching goes piece by piece,
// so a match cannot span two lines, and ^ matches at the start of each piece. The newline belongs
// to the piece and REG_NEWLINE is not set, so $ does not match in front of it.
int file_expr_get_long_val(OMobj_id obj, int64_t* pos) {
    static const char kRoutine[] = "file_expr_get_long_val";
    int offset = 0;
    FILE* fp = nullptr;
    int st = kt_gen::file_stream(obj, kRoutine, {{"offset", "can't get file offset: %s", &offset}},
                                 &fp);
    if (st != 1) return st;
    const OMobj_id pat = OMfind_subobj(obj, OMstr_to_name("pattern"), 0);
    if (OMis_null_obj(pat)) {
        ERRverror(kRoutine, ERR_ERROR, "can't get pattern object: %s", obj_path(obj).c_str());
        return -1;
    }
    Pattern p;
    st = OMget_str_val(pat, &p.text, 0);
    if (st != 1) {
        if (st == -1)
            ERRverror(kRoutine, ERR_ERROR, "can't get pattern value: %s", obj_path(obj).c_str());
        return p.text ? st : 0;
    }
    if (!p.text) return 0;
    if (!kt_gen::seek_to(fp, offset, kRoutine, "fseek failed to position at %lld, %s", obj)) return -1;
    if (regcomp(&p.re, p.text, REG_EXTENDED) != 0) {
        ERRverror(kRoutine, ERR_ERROR, "pattern %s couldn't compile in file: %s", p.text,
                  obj_path(obj).c_str());
        return -1;
    }
    p.compiled = true;
    int64_t running = offset;
    char piece[256];
    for (;;) {
        const int n = kt_gen::read_piece(fp, piece);
        if (n < 0) {
            ERRverror(kRoutine, ERR_ERROR, "pattern %s not found in file: %s", p.text,
                      obj_path(obj).c_str());
            return -1;
        }
        // Match offsets count from the start of the piece, hence the running sum. From offset 100,
        // with "abc\n" and then "key=5\n", the pattern key= matches when running is 104 and ends
        // at 4, so the position is 108.
        regmatch_t m[1];
        if (regexec(&p.re, piece, 1, m, 0) == 0) {
            *pos = running + m[0].rm_eo;
            return 1;
        }
        running += n;
    }
}

// Counts pieces of read_piece, so a line of more than 255 bytes uses up more than one. With nlines
// at 0 or below the result is the offset itself.
int file_skip_lines_get_long_val(OMobj_id obj, int64_t* pos) {
    static const char kRoutine[] = "file_skip_lines_get_long_val";
    int offset = 0, nlines = 0;
    FILE* fp = nullptr;
    int st = kt_gen::file_stream(obj, kRoutine,
                                 {{"offset", "can't get file offset value: %s", &offset},
                                  {"nlines", "can't get nlines value: %s", &nlines}},
                                 &fp);
    if (st != 1) return st;
    if (!kt_gen::seek_to(fp, offset, kRoutine, "fseek failed to position at %lld, %s", obj)) return -1;
    int64_t running = offset;
    char piece[256];
    for (int count = 0; count < nlines; ++count) {
        const int n = kt_gen::read_piece(fp, piece);
        // A last line without a newline can still be skipped, leaving the position at the end of
        // the file; only the next read fails. The message tells how many were skipped by then.
        if (n < 0) {
            ERRverror(kRoutine, ERR_ERROR, "cannot skip more then %d lines: %s", count,
                      obj_path(obj).c_str());
            return -1;
        }
        running += n;
    }
    *pos = running;
    return 1;
}

// Works within the first piece after the offset, and only spaces separate words; a tab or the
// newline is part of one. With offset 10, nwords 2 and "  ab cd ef\n", i goes from 2 to 5 to 8, so
// the position is 18.
int file_skip_words_get_long_val(OMobj_id obj, int64_t* pos) {
    static const char kRoutine[] = "file_skip_words_get_long_val";
    int offset = 0, nwords = 0;
    FILE* fp = nullptr;
    int st = kt_gen::file_stream(obj, kRoutine,
                                 {{"offset", "can't get file offset value: %s", &offset},
                                  {"nwords", "can't get nwords value: %s", &nwords}},
                                 &fp);
    if (st != 1) return st;
    if (!kt_gen::seek_to(fp, offset, kRoutine, "fseek failed to position at %lld: %s", obj)) return -1;
    char piece[256];
    const int n = kt_gen::read_piece(fp, piece);
    if (n < 0) {
        ERRverror(kRoutine, ERR_ERROR, "cannot read line: %s", obj_path(obj).c_str());
        return -1;
    }
    int i = 0;
    while (i < n && piece[i] == ' ') ++i;
    for (int skipped = 0; skipped < nwords; ++skipped) {
        while (i < n && piece[i] != ' ') ++i;
        // The newline counts as part of the last word, so skipping that word runs to the end of
        // the piece and fails. In "ab cd\n" one word can be skipped but not two.
        if (i >= n) {
            ERRverror(kRoutine, ERR_ERROR, "cannot skip more than %d words: %s", skipped,
                      obj_path(obj).c_str());
            return -1;
        }
        while (i < n && piece[i] == ' ') ++i;
    }
    *pos = offset + static_cast<int64_t>(i);
    return 1;
}

// ---- the types ----

int GMODfile_types_init() {
    // A type that is already known means the set-up has run, so a repeated call creates nothing
    // twice.
    if (OMstr_to_type("Tfile_obj") > 0) return 1;
    struct Slot {
        int slot;
        OMgeneric_func fn;
    };
    const auto make = [](const char* name, std::initializer_list<Slot> slots) {
        const OMtype_id t = OMcreate_type(name, OM_type_val_func, 0);
        if (t <= 0) return false;
        for (const Slot& s : slots) OMset_method(s.slot, t, s.fn);
        return true;
    };
    bool ok = make("Tfile_obj", {{OM_SLOT_GET_INT, OMgeneric(OMreal_get_int_val)},
                                 {OM_SLOT_GET_LONG, OMgeneric(OMreal_get_long_val)},
                                 {OM_SLOT_GET_REAL, OMgeneric(file_get_real_val)},
                                 {OM_SLOT_GET_ARRAY, OMgeneric(file_get_array)},
                                 {OM_SLOT_GET_SUB_BARRAY, OMgeneric(file_get_sub_barray)},
                                 {OM_SLOT_GET_SUB_SARRAY, OMgeneric(file_get_sub_sarray)},
                                 {OM_SLOT_GET_SUB_IARRAY, OMgeneric(file_get_sub_iarray)},
                                 {OM_SLOT_GET_SUB_LARRAY, OMgeneric(file_get_sub_larray)},
                                 {OM_SLOT_GET_SUB_RARRAY, OMgeneric(file_get_sub_rarray)},
                                 {OM_SLOT_GET_SUB_FARRAY, OMgeneric(file_get_sub_farray)},
                                 {OM_SLOT_ARRAY_DIMS, OMgeneric(file_get_array_dims)},
                                 {OM_SLOT_DATA_TYPE, OMgeneric(file_get_data_type)},
                                 {OM_SLOT_VALID, OMgeneric(file_obj_valid)}});
    // The three offset types differ only in their name and in the function that computes the long
    // value.
    const auto offset_type = [&](const char* name, OMgeneric_func get_long) {
        return make(name, {{OM_SLOT_GET_INT, OMgeneric(OMlong_get_int_val)},
                           {OM_SLOT_GET_LONG, get_long},
                           {OM_SLOT_DATA_TYPE, OMgeneric(file_offset_type)}});
    };
    // The call stands to the left of && so that each type is still created after an earlier one
    // has failed.
    ok = offset_type("Tfile_find_expr", OMgeneric(file_expr_get_long_val)) && ok;
    ok = offset_type("Tfile_skip_lines", OMgeneric(file_skip_lines_get_long_val)) && ok;
    ok = offset_type("Tfile_skip_words", OMgeneric(file_skip_words_get_long_val)) && ok;
    return ok ? 1 : 0;
}
