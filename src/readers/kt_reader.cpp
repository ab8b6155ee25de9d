#include "src/readers/kt_reader.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/om/params.h"
#include "src/io/file_open.h"

namespace {

// The dispatch table: a data type's reader stays null until the reader exists and plugs itself
// in. "geom" stands for every name that begins with it.
struct ReaderSlot {
    const char* name;
    bool prefix;
    const KTreader_desc* desc;
};

ReaderSlot g_readers[] = {
    {"image", false, nullptr},   {"field", false, nullptr},    {"ucd", false, nullptr},
    {"ucd3", false, nullptr},    {"geom", true, nullptr},      {"kvgeo", false, nullptr},
    {"cube", false, nullptr},    {"log", false, nullptr},      {"pdb", false, nullptr},
    {"lwo", false, nullptr},     {"kgf", false, nullptr},      {"dxf", false, nullptr},
    {"polygon", false, nullptr}, {"triangle", false, nullptr},
};

ReaderSlot* find_reader(const char* data_type) {
    if (!data_type) return nullptr;
    for (ReaderSlot& s : g_readers) {
        bool match = s.prefix ? std::strncmp(data_type, s.name, std::strlen(s.name)) == 0
                              : std::strcmp(data_type, s.name) == 0;
        if (match) return &s;
    }
    return nullptr;
}

const KTreader_desc* stored_desc(OMobj_id obj) {
    return kt::om::Params(obj).get_ptr<const KTreader_desc>("func_ptr");
}

bool is_builtin(const char* module) {
    return module && std::strcmp(module, "builtin") == 0;
}

// Whether the stream was opened for writing: a reader's stream holds nothing to lose.
bool writing_stream(FILE* fp) {
    const int flags = ::fcntl(::fileno(fp), F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) != O_RDONLY;
}

// The reader object as the user knows it, for messages.
std::string object_name(OMobj_id obj) {
    char buf[1024];
    if (OMret_obj_path_to(obj, OMinst_obj, buf, sizeof buf)) return buf;
    const char* name = OMret_obj_name(obj);
    return name ? name : "";
}

// Says why the reader object could not open its file (a converter that failed has said so).
void report_unopened(OMobj_id obj, const std::string& file, const char* module,
                     const char* executable, int open_errno) {
    const std::string who = object_name(obj);
    if (!module || !*module) {
        ERRverror("KTreader_update", ERR_ERROR,
                  "reader \"%s\" has no \"module\" (\"builtin\" or a converter's keyword): \"%s\" "
                  "is not read",
                  who.c_str(), file.c_str());
    } else if (is_builtin(module)) {
        ERRverror("KTreader_update", ERR_ERROR, "cannot open \"%s\": %s", file.c_str(),
                  KTwhy_unreadable(file.c_str(), open_errno).c_str());
    } else if (!executable || !*executable) {
        ERRverror("KTreader_update", ERR_ERROR,
                  "reader \"%s\": module \"%s\" has no \"executable\": \"%s\" is not read",
                  who.c_str(), module, file.c_str());
    }
}

}  // namespace

std::string KTwhy_unreadable(const char* file, int open_errno) {
    return kt_io::why_unopened(file ? file : "", open_errno);
}

std::string KTwhy_unwritable(const char* file, int open_errno) {
    std::string name;
    if (!file || !kt_readers_detail::map_name(file, name)) name = file ? file : "";
    return kt_io::why_unopened(name, open_errno);
}

namespace kt_readers_detail {

bool map_name(const char* in, std::string& out) {
    return kt_io::expand_name(in, out);
}

bool kt_debug() {
    return std::getenv("KT_DEBUG") != nullptr;
}

}  // namespace kt_readers_detail

int KTreader_set_desc(const char* data_type, const KTreader_desc* desc) {
    if (!data_type) return 0;
    for (ReaderSlot& s : g_readers) {
        if (std::strcmp(data_type, s.name) == 0) {
            s.desc = desc;
            return 1;
        }
    }
    return 0;
}

int KTreader_instance(OMobj_id obj, int, int) {
    const kt::om::Params p(obj);
    const std::string file = p.get_string("filename").value_or("");
    const std::string type = p.get_string("data_type").value_or("");
    if (type.empty()) {
        // A module still waiting for its file has nothing to say; a file that no data type
        // says how to read would otherwise wait unread without a word. Reading waits for a
        // record, so the failure is published here.
        if (file.empty()) return 0;
        ERRverror("KTreader_instance", ERR_ERROR,
                  "reader \"%s\" has no \"data_type\": \"%s\" is not read",
                  object_name(obj).c_str(), file.c_str());
        p.set("err_no", -1);
        return 0;
    }
    const ReaderSlot* slot = find_reader(type.c_str());
    const KTreader_desc* old = stored_desc(obj);
    // The record of the earlier data type lets go of what it kept in the object first: its
    // state means nothing to another record, and nothing else would ever release it.
    if (old && (!slot || old != slot->desc) && old->del) old->del(obj);
    if (!slot || !slot->desc) {
        // A data type without a reader: the record of an earlier type must not read this file,
        // and since reading now waits for a record, the failure is published here, where the
        // update would have published it.
        if (old) p.unset("func_ptr");
        if (file.empty()) {
            ERRverror("KTreader_instance", ERR_ERROR, "no reader for data type \"%s\"",
                      type.c_str());
        } else {
            ERRverror("KTreader_instance", ERR_ERROR,
                      "no reader for data type \"%s\": \"%s\" is not read", type.c_str(),
                      file.c_str());
        }
        p.set("err_no", -1);
        return 0;
    }
    // A module already set up for this record (the data type was given again) stays as it is:
    // storing the record anew would count as a change and read the file once more.
    if (old == slot->desc) return 1;
    // The record is static and read-only; the pointer value only carries its address.
    p.set_ptr("func_ptr", const_cast<KTreader_desc*>(slot->desc));
    return slot->desc->instance ? slot->desc->instance(obj) : 1;
}

int KTreader_update(OMobj_id obj, int, int seq_num) {
    OMset_obj_att(obj, OM_att_locked, 0);

    // When a new file brings another data type, this update can run before the instance method
    // has chosen the new record: the old record must not read a file of another type.
    const kt::om::Params p(obj);
    const std::string type = p.get_string("data_type").value_or("");
    if (!type.empty()) {
        const ReaderSlot* slot = find_reader(type.c_str());
        if (stored_desc(obj) != (slot ? slot->desc : nullptr) &&
            KTreader_instance(obj, 0, seq_num) == 0 && !stored_desc(obj))
            return 1;  // no reader: the instance method has published the failure
    }

    const std::string name = p.get_string("filename").value_or("");
    std::string file;
    // A name with a bad variable (reported) cannot be opened.
    bool mapped = kt_readers_detail::map_name(name.c_str(), file);
    const std::optional<std::string> executable = p.get_string("executable");
    const std::optional<std::string> module = p.get_string("module");
    OMobj_id out = p.find("out");
    const char* mod = module ? module->c_str() : nullptr;

    OMstatus_check(5, "", nullptr);
    int code = -1;
    const KTreader_desc* desc = nullptr;
    const char* exec = executable ? executable->c_str() : nullptr;
    // This object's own converter, from the open to the close below.
    KTconverter converter;
    FILE* fp = mapped ? KTopen_reader_input(mod, exec, file.c_str(), "rb", converter) : nullptr;
    // No name yet is nothing to report; a bad variable in it has been reported.
    if (!fp && mapped && !file.empty()) report_unopened(obj, file, mod, exec, errno);
    if (fp) {
        OMstatus_check(50, "", nullptr);
        desc = stored_desc(obj);
        if (!desc) {
            code = -1;
        } else if (desc->update) {
            code = desc->update(file.c_str(), fp, obj, out, seq_num);
        } else {
            code = 1;
        }
        int closed = KTclose_reader_input(mod, file.c_str(), fp, converter);
        if (code == 1) code = closed;
    }

    OMbegin_op();
    if (code < 0) {
        p.set("err_no", code);
    } else {
        p.set("done", desc->type_code ? desc->type_code(out) : 1);
    }
    OMend_op();
    OMstatus_check(100, "<Idle>", nullptr);
    return 1;
}

int KTreader_delete(OMobj_id obj, int, int) {
    const KTreader_desc* desc = stored_desc(obj);
    if (!desc) return 0;
    if (!desc->del) return 1;
    return desc->del(obj);
}

FILE* KTopen_reader_input(const char* module, const char* executable, const char* file,
                          const char* mode, KTconverter& c) {
    if (!mode) return nullptr;
    const bool reading = std::strcmp(mode, "rb") == 0;
    if (is_builtin(module)) {
        std::string name;
        if (!file || !kt_io::expand_name(file, name)) return nullptr;
        return reading ? kt_io::open_input(name) : kt_io::open_output(name, mode);
    }
    if (!executable || !*executable) return nullptr;
    std::string why;
    FILE* fp = reading ? kt_io::open_converted_input(executable, c, &why)
                       : kt_io::open_converter_output(executable, mode, c, &why);
    // A reader's converter that failed is told here: its status is known nowhere else.
    if (!fp && reading && !why.empty())
        ERRverror("KTopen_reader_input", ERR_ERROR, "%s", why.c_str());
    return fp;
}

int KTclose_reader_input(const char* module, const char* file, FILE* fp, KTconverter& c) {
    const bool builtin = is_builtin(module);
    std::string why;
    if (kt_io::close_stream(fp, fp && writing_stream(fp), builtin ? nullptr : &c, &why)) return 1;
    if (builtin) {
        ERRverror("KTclose_reader_input", ERR_ERROR, "\"%s\" could not be written: %s",
                  file ? file : "", why.c_str());
    } else {
        ERRverror("KTclose_reader_input", ERR_ERROR, "%s", why.c_str());
    }
    return -1;
}

int KTget_reader_params_func(OMobj_id obj, int, int) {
    OMobj_id app = kt::om::Params(OMinst_obj).find("Keltrova");
    if (OMis_null_obj(app)) return 1;

    OMobj_id reader_params = OMnull_obj;
    int n = 0;
    OMget_num_subobjs(app, &n);
    for (int i = 0; i < n && OMis_null_obj(reader_params); ++i) {
        OMobj_id sub = OMnull_obj;
        if (OMget_array_subobj(app, i, &sub, 0) != 1) continue;
        char cls[257] = "";
        if (OMget_user_class_name(sub, cls, sizeof cls) != 1) continue;
        // Class names here are template paths ("Keltrova.KTfieldReader"): the last part counts.
        const char* dot = std::strrchr(cls, '.');
        const char* last = dot ? dot + 1 : cls;
        if (std::strcmp(last, "KTfieldReader") == 0 || std::strcmp(last, "KTucdReader") == 0)
            reader_params = kt::om::Params(sub).find("Params");
    }
    if (OMis_null_obj(reader_params)) return 0;

    const kt::om::Params p(obj);
    OMobj_id own = p.find("Params");
    OMobj_id current = OMnull_obj;
    if (OMget_obj_ref(own, &current, 0) == 1 && current == reader_params) {
        p.set("update", 0);
    } else {
        OMset_obj_ref(own, reader_params, 0);
        p.set("update", 1);
    }
    return 0;
}
