/*
 * Turns changes in an object tree into V text along two paths. An event reaches
 * KTWriteScriptUpdate, which first settles whether the script file is open and then walks the
 * tree, appending an entry for changed values of the recordable types. Separately, the keyframe
 * parameter drives KTWriteKeyframeUpdate, which gathers matching numbers in a heap buffer until
 * they are handed over. Both keep their state in script_params, not in C++ variables: file_flag
 * and file_ptr for the file, str_key_ptr and str_key_size for the buffer. KTWriteScriptDelete
 * releases both.
 */
#include "src/writers/script_recorder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "platform/om/params.h"
#include "platform/v/v.h"

namespace {

using kt::om::Params;

constexpr const char* kOpenRoutine = "KTscript_open_close";
// Also assumed by KTscript_dump_values when a type cannot be fetched, so that such an object is
// entered as a group and not written as a value.
constexpr int kGroupType = 13;
// In bytes: the first size of the key-frame buffer and the spare room added each time it grows.
constexpr int kKeyTextStep = 10000;

// The parameter paths whose values make a key frame (tested as substrings, in this order), for
// paths that also name a field ("FLD") or UCD ("UCD") tool.
constexpr const char* kKeyPaths[] = {
    "Params.extract_scalar_params.component", "Params.extract_scalar_params2.component",
    "Params.extract_scalar_params3.component", "Params.orthoslice_params.axis",
    "Params.orthoslice_params2.axis", "Params.orthoslice_params3.axis", ".iso_comp",
    ".map_comp", ".color", "Params.bounds_params.mesh", "Params.isoline_params.linenum",
    "Params.isoline_params2.linenum", "Params.isoline_params3.linenum",
    "Params.marker_params.scale", "Params.bird_color_params.scale",
    "Params.bird_eye_params.scale", "Params.bird_color_params.offset",
    "Params.crop_params.x_min", "Params.crop_params.y_min", "Params.crop_params.z_min",
    "Params.crop_params.x_max", "Params.crop_params.y_max", "Params.crop_params.z_max",
    "Params.volren_params.border", "Params.volren_params.low_min",
    "Params.volren_params.low_max", "Params.volren_params.high_min",
    "Params.volren_params.high_max", "Params.plane_params.plane",
    "Params.orthoslice_params.plane", "Params.orthoslice_params2.plane",
    "Params.orthoslice_params3.plane", "Params.isosurface_params.level",
    "Params.isosurface_params2.level", "Params.isosurface_params3.level",
    "Params.vector_params.all_nodes", "Params.advector_params.run",
    "Params.advector_params.count", "Params.isovolume_params.iso_component",
    "Params.isovolume_params.map_component", "Params.isovolume_params.level",
    "Params.offset_params.run", "Params.offset_params.count",
    "Params.isonest_params.num_levels", "Params.isonest_params.min",
    "Params.isonest_params.max", "Params.isonest_params.transparency",
    "Params.mol_orbit_params.posi_level",
};

// The position in kNames is the type number, so the order must stay. Null means that the type has
// no entry form, and the caller skips the value.
const char* recorded_type_name(int type) {
    static const char* const kNames[] = {"char", "byte", "short", "int", "float", "double"};
    if (type >= 0 && type <= 5) return kNames[type];
    return type == 8 ? "string" : nullptr;
}

std::string path_of(OMobj_id obj) {
    return OMobj_path_text(obj, OMnull_obj);
}

// Empty when no class name can be fetched. The scans compare two of these results to recognise the
// recorder's own parameters.
std::string class_of(OMobj_id obj) {
    char buf[1024] = {};
    return OMget_user_class_name(obj, buf, sizeof buf) == 1 ? std::string(buf) : std::string();
}

OMobj_id params_of(OMobj_id module) {
    return OMfind_subobj(module, OMstr_to_name("script_params"), 1);
}

// A text as a V string literal: quotes, backslashes and line ends cannot end the string early.
std::string quoted(const char* text) {
    return OMquote_string(text ? text : "");
}

// The command as the text of a comment line: a line end in it would end the comment and put
// the rest of the command into the script as V.
std::string comment_text(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// What follows the path of a string value, up to the ";" that ends every entry: a single
// string's text ends its own statement, so that a line with only ";" follows it.
std::string string_value_text(OMobj_id s) {
    int64_t count = 0;
    // An unknown size counts as empty, which leaves the value text empty.
    if (OMget_array_size_n(s, &count) != 1) count = 0;
    int ndim = 0;
    int64_t dims[8] = {};
    // The value text of an array of one string is the list, not the string: the element is
    // taken by itself.
    const bool array = OMget_array_dims_n(s, &ndim, dims) == 1 && ndim > 0;
    std::string out;
    if (count == 1) {
        char* v = nullptr;
        if (!array && OMget_str_val(s, &v, 0) == 1 && v) {
            out = " =  " + quoted(v) + ";\n";
        } else {
            // The first attempt may have left a text in v, so it is released before the pointer is
            // used again.
            std::free(v);
            v = nullptr;
            if (OMget_str_array_val(s, 0, &v, 0) == 1 && v) out = " = { " + quoted(v) + "}";
        }
        std::free(v);
    } else if (count >= 2) {
        out = " = {";
        for (int64_t i = 0; i < count; ++i) {
            char* v = nullptr;
            // An element that cannot be read is written as an empty string, so that the ones after
            // it keep their index. Two strings a and b give = { "a", "b"}.
            const bool got = OMget_str_array_val(s, i, &v, 0) == 1 && v;
            if (i) out += ",";
            out += " " + quoted(got ? v : "");
            std::free(v);
        }
        out += "}";
    }
    return out;
}

// Declares the two watching methods in the module, once: a module instanced again keeps them.
void set_up(OMobj_id module) {
    if (OMis_null_obj(OMfind_subobj(module, OMstr_to_name("KTWriteScriptUpdate"), 0)))
        OMparse_buffer(module, "KTWriteScriptUpdate+nosave+notify_val KTWriteScriptUpdate;\n", 0);
    if (OMis_null_obj(OMfind_subobj(module, OMstr_to_name("KTWriteKeyframeUpdateFucn"), 0)))
        OMparse_buffer(module,
                       "omethod+nosave+notify_val KTWriteKeyframeUpdateFucn(.script_params.keyframe) "
                       "=\"KTWriteKeyframeUpdate\";",
                       0);
}

// Closes the script file of the parameters → false when what was written did not all reach it.
bool close_script(const Params& sp) {
    FILE* fp = sp.get_ptr<FILE>("file_ptr");
    bool ok = true;
    if (fp) {
        // The error state must be read before fclose, which ends the stream. It covers earlier
        // writes, while the result of fclose covers what was still buffered. Since fclose stands
        // left of the "&&", it runs even after an earlier error.
        ok = std::ferror(fp) == 0;
        ok = std::fclose(fp) == 0 && ok;
        // Cleared so that a later close or write does not use the ended stream; a second call
        // finds no file and returns true.
        sp.set_ptr("file_ptr", nullptr);
    }
    return ok;
}

// Both tests are plain, case-sensitive substring searches. "Params.orthoslice_params.axis" does
// not match a path with "orthoslice_params2", which is why the numbered variants have entries of
// their own.
bool key_path(const std::string& path) {
    if (path.find("FLD") == std::string::npos && path.find("UCD") == std::string::npos)
        return false;
    for (const char* k : kKeyPaths)
        if (path.find(k) != std::string::npos) return true;
    return false;
}

}  // namespace

int KTscript_write_header(OMobj_id module) {
    const OMobj_id params = params_of(module);
    if (OMis_null_obj(params)) return 0;
    const Params sp(params);
    // Tests only that the flag can be fetched, not that it is set. A null file pointer also
    // passes: nothing is written and the result is still 1.
    if (!sp.get<int>("file_flag")) return 0;
    void* p = nullptr;
    if (OMget_ptr_val(sp.find("file_ptr"), &p, 0) != 1) return 0;
    if (p) std::fputs("//#KTscript intermediate file\n", static_cast<FILE*>(p));
    return 1;
}

int KTscript_open_close(OMobj_id module, int, int) {
    const OMobj_id params = params_of(module);
    if (OMis_null_obj(params)) return 0;
    const Params sp(params);
    const std::optional<int> active = sp.get<int>("active");
    if (!active) return 0;
    int flag = sp.get("file_flag", 0);
    // Acts only when "active" and "file_flag" disagree. A new "filename" during a recording
    // therefore has no effect until recording is switched off and on again.
    if (*active && !flag) {
        const std::optional<std::string> name = sp.get_string("filename");
        std::string path;
        if (name && !name->empty() && kt::file::expand_name(name->c_str(), path)) {
            // Only a regular file or a new name: a pipe would hold the program until read.
            if (FILE* fp = kt::file::open_output(path, "a+")) {
                flag = 1;
                // Flag and pointer are stored before the header is written, because
                // KTscript_write_header fetches both from the parameters.
                sp.set("file_flag", 1);
                sp.set_ptr("file_ptr", fp);
                KTscript_write_header(module);
            } else {
                // Saved at once, since later calls may change errno. The flag stays 0 after a
                // failure, so the next event with "active" set tries to open the file again.
                const int err = errno;
                ERRverror(kOpenRoutine, ERR_ERROR, "cannot record into \"%s\": %s",
                          name->c_str(), kt::file::why_unopened(path, err).c_str());
            }
        }
    } else if (!*active && flag) {
        const std::optional<std::string> name = sp.get_string("filename");
        if (!close_script(sp))
            ERRverror(kOpenRoutine, ERR_ERROR, "could not write all of the script \"%s\"",
                      name.value_or("").c_str());
        // Recording counts as ended even when the close reported an error, as the stream is gone
        // either way.
        flag = 0;
    }
    sp.set("file_flag", flag);
    return 1;
}

int KTscript_dump_values(OMobj_id module, OMobj_id params, OMobj_id scanned, int seq, int level,
                         bool integer_form) {
    const Params sp(params);
    // The recorder never records its own parameters.
    if (class_of(scanned) == class_of(params)) return 1;
    int64_t n = 0;
    if (OMget_num_subobjs_n(scanned, &n) != 1) return 1;
    for (int64_t i = 0; i < n; ++i) {
        OMobj_id s = OMnull_obj;
        // A group that is not marked as changed for seq is passed over together with everything
        // below it.
        if (OMget_array_subobj(scanned, i, &s, 1) != 1 || OMchanged(s, seq) != 1) continue;
        int type = kGroupType;
        if (OMget_data_type(s, &type) != 1) type = kGroupType;
        if (type == 9 || type == kGroupType) {
            // With the default depth of 2 and a start at level 0, groups met at levels 0, 1 and 2
            // are entered. Values at level 3 are thus still written, but groups found there are
            // not entered.
            if (level <= sp.get("depth", 2))
                KTscript_dump_values(module, params, s, seq, level + 1, integer_form);
            continue;
        }
        const char* name = recorded_type_name(type);
        if (!name) continue;
        std::string value;
        if (type == 8) {
            value = string_value_text(s);
        } else if (integer_form) {
            int v = 0;
            OMget_int_val(s, &v);
            value = " = " + std::to_string(v);
        } else if (OMprint_obj_value(s, 8, value) != 1) {
            value.clear();
        }
        FILE* fp = sp.get_ptr<FILE>("file_ptr");
        if (!fp) continue;
        // An int of value 5 gives the line "// int" and then its path followed by " = 5;".
        const std::string entry = "// " + std::string(name) + "\n" + path_of(s) + value + ";\n";
        // The entry is not used as a format, so percent signs in a value are written as they are.
        std::fputs(entry.c_str(), fp);
    }
    return 1;
}

int KTWriteScriptUpdate(OMobj_id module, int event_mask, int seq) {
    if (event_mask & OM_EVENT_INST) {
        set_up(module);
        KTscript_open_close(module, event_mask, seq);
        return 1;
    }
    const OMobj_id params = params_of(module);
    if (OMis_null_obj(params)) return 1;
    // Runs before the test below, so the event that switches recording on is itself recorded,
    // while the one that switches it off finds the flag at 0 and writes nothing.
    KTscript_open_close(module, event_mask, seq);
    const Params sp(params);
    if (sp.get("active", 0) != 1 || sp.get("file_flag", 0) != 1) return 1;
    FILE* fp = sp.get_ptr<FILE>("file_ptr");
    if (!fp) return 1;
    const std::string command = Params(module).get_string("script_command").value_or("");
    std::fprintf(fp, "// %s \n$push\n", comment_text(command).c_str());
    // The command "KTMETHOD" selects the integer form for all numbers of this event.
    KTscript_dump_values(module, params, module, seq, 0, command == "KTMETHOD");
    std::fputs("$pop\n", fp);
    // Each event whole on the disc: the script may be replayed while recording goes on.
    std::fflush(fp);
    return 1;
}

int KTkey_append(OMobj_id params, const std::string& text) {
    const Params sp(params);
    // This is the capacity of the buffer, not the length of the text; the length is found with
    // strlen, so the buffer must always end in a zero byte.
    const int64_t size = sp.get("str_key_size", 0);
    char* key = sp.get_ptr<char>("str_key_ptr");
    if (!key || size <= 0) return 0;
    const size_t used = std::strlen(key);
    // Strictly less, to leave room for the final zero. With size 10000 and 9990 bytes used, 9 more
    // fit, but 10 more make the buffer grow to 10000 + 10 + 10000 = 20010.
    if (static_cast<int64_t>(used + text.size()) < size) {
        std::memcpy(key + used, text.c_str(), text.size() + 1);
        return 1;
    }
    const int64_t room = size + static_cast<int64_t>(text.size()) + kKeyTextStep;
    char* grown = static_cast<char*>(std::calloc(static_cast<size_t>(room), 1));
    // The old buffer is still in place here, so the text collected so far survives a failed
    // allocation.
    if (!grown) return 0;
    std::memcpy(grown, key, used);
    std::memcpy(grown + used, text.c_str(), text.size() + 1);
    std::free(key);
    sp.set_ptr("str_key_ptr", grown);
    return OMset_long_val(sp.find("str_key_size"), room);
}

// Unlike KTscript_dump_values, this does not enter groups: an object whose type is not 0 to 5 is
// skipped.
int KTkey_collect_values(OMobj_id, OMobj_id params, OMobj_id scanned, int seq, int,
                         bool all_values) {
    if (class_of(scanned) == class_of(params)) return 1;
    int64_t n = 0;
    if (OMget_num_subobjs_n(scanned, &n) != 1) return 1;
    for (int64_t i = 0; i < n; ++i) {
        OMobj_id s = OMnull_obj;
        if (OMget_array_subobj(scanned, i, &s, 1) != 1) continue;
        if (!all_values && OMchanged(s, seq) != 1) continue;
        int type = kGroupType;
        if (OMget_data_type(s, &type) != 1) continue;
        int ndim = 0;
        int64_t dims[8] = {};
        // Arrays are left out even when they hold a single element, since the entry has the form
        // of a plain assignment.
        if (OMget_array_dims_n(s, &ndim, dims) == 1 && ndim != 0) continue;
        int64_t count = 0;
        if (OMget_array_size_n(s, &count) == 1 && count > 1) continue;
        char value[64];
        if (type >= 0 && type <= 3) {
            int v = 0;
            if (OMget_int_val(s, &v) != 1) continue;
            std::snprintf(value, sizeof value, " = %d;", v);
        } else if (type == 4 || type == 5) {
            double v = 0;
            if (OMget_real_val(s, &v) != 1) continue;
            // Six decimals are kept: 0.5 becomes " = 0.500000;".
            std::snprintf(value, sizeof value, " = %f;", v);
        } else {
            continue;
        }
        const std::string path = path_of(s);
        if (key_path(path)) KTkey_append(params, path + value + " \n");
    }
    return 1;
}

int KTWriteKeyframeUpdate(OMobj_id module, int event_mask, int seq) {
    if (event_mask & OM_EVENT_INST) {
        set_up(module);
        return 1;
    }
    const OMobj_id params = params_of(module);
    if (OMis_null_obj(params)) return 1;
    const Params sp(params);
    const int keyframe = sp.get("keyframe", 0);
    if (keyframe == 1 || keyframe == 3) {
        // Size 0 means that no collection is under way. Otherwise new entries are appended to the
        // earlier ones, and a path collected twice appears twice.
        if (sp.get("str_key_size", 0) == 0) {
            // Zeroed memory, so that the buffer starts as an empty string for the strlen in
            // KTkey_append.
            void* text = std::calloc(kKeyTextStep, 1);
            if (!text) return 1;
            sp.set("str_key_size", kKeyTextStep);
            sp.set_ptr("str_key_ptr", text);
        }
        KTkey_collect_values(module, params, module, seq, 0, keyframe == 3);
    } else if (keyframe == 2) {
        if (sp.get("str_key_size", 0) != 0) {
            if (char* text = sp.get_ptr<char>("str_key_ptr")) {
                // Taken out of the parameters before it is freed, so that they never point to
                // released memory.
                sp.set_ptr("str_key_ptr", nullptr);
                sp.set("str_key", text);
                std::free(text);
            }
        }
        // Back to 0, so that the next collection allocates a fresh buffer.
        sp.set("str_key_size", 0);
    }
    return 1;
}

int KTWriteScriptDelete(OMobj_id module, int, int) {
    const OMobj_id params = params_of(module);
    if (OMis_null_obj(params)) return 1;
    const Params sp(params);
    // The result is dropped: a failed write is not reported on removal, unlike in
    // KTscript_open_close.
    close_script(sp);
    sp.set("file_flag", 0);
    // Freeing null does nothing, so this also holds when no key frame was begun. Pointer and size
    // are reset together, as KTkey_append and KTWriteKeyframeUpdate rely on both.
    std::free(sp.get_ptr<char>("str_key_ptr"));
    sp.set_ptr("str_key_ptr", nullptr);
    sp.set("str_key_size", 0);
    return 1;
}
