#include "src/readers/kt_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/file.h"
#include "platform/om/params.h"
#include "platform/os/temp_folder.h"
#include "src/readers/kt_system.h"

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

// "<user temp root>/<prefix><pid in lower-case hex>"; empty (reported) when the user has no
// temporary folder: a shared folder is never used instead.
std::string temp_path(const char* prefix) {
    std::string root = kt::os::userTempRoot();
    if (root.empty()) return {};
    char pid[32];
    std::snprintf(pid, sizeof pid, "%x", static_cast<unsigned>(getpid()));
    return root + "/" + prefix + pid;
}

void remove_temp(const std::string& name) {
    if (!name.empty() && !kt_readers_detail::kt_debug()) std::remove(name.c_str());
}

bool is_builtin(const char* module) {
    return module && std::strcmp(module, "builtin") == 0;
}

// A data file opened for reading, only when it is a regular file: opening a pipe would wait
// for a writer for ever, and a folder or a device holds no data file. Opened before it is
// looked at, so that what is looked at is what is read.
FILE* open_regular_file(const char* file) {
    std::string name;
    if (!file || !kt_readers_detail::map_name(file, name)) return nullptr;
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* fp = ::fdopen(fd, "rb");
    if (!fp) ::close(fd);
    return fp;
}

// A file to be written, only when it is a regular file or does not exist yet: opening a pipe
// for writing waits for a reader for ever, and a device or a folder takes no data file. What is
// there is looked at before it is opened, and again once it is open (it may have been replaced
// in between, and the open never waits), before anything of it is truncated.
FILE* open_output_file(const char* file, const char* mode) {
    std::string name;
    if (!file || !kt_readers_detail::map_name(file, name)) return nullptr;
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        return nullptr;
    }
    const bool append = mode[0] == 'a';
    const bool existing_only = mode[0] == 'r';
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags = (update || existing_only ? O_RDWR : O_WRONLY) | O_NONBLOCK | O_CLOEXEC;
    if (!existing_only) flags |= O_CREAT;
    if (append) flags |= O_APPEND;
    int fd = ::open(name.c_str(), flags, 0666);
    if (fd < 0) return nullptr;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        return nullptr;
    }
    if (!append && !existing_only && ::ftruncate(fd, 0) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string m;
    for (const char* c = mode; *c; ++c)
        if (*c != 't') m += *c;
    FILE* fp = ::fdopen(fd, m.c_str());
    if (!fp) ::close(fd);
    return fp;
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
    struct stat st {};
    if (file && ::stat(file, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "it is a folder, not a file";
        if (!S_ISREG(st.st_mode)) return "it is not a regular file (a device, pipe or socket)";
    }
    return std::strerror(open_errno ? open_errno : ENOENT);
}

std::string KTwhy_unwritable(const char* file, int open_errno) {
    std::string name;
    if (!file || !kt_readers_detail::map_name(file, name)) name = file ? file : "";
    return KTwhy_unreadable(name.c_str(), open_errno);
}

namespace kt_readers_detail {

bool map_name(const char* in, std::string& out) {
    if (!in) return false;
    // Room for any path the system can open; a longer expansion is reported, never cut.
    std::vector<char> buf(std::strlen(in) + 65536);
    if (!FILEmap_variables(in, buf.data(), buf.size())) return false;
    out = buf.data();
    return true;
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
    if (is_builtin(module)) {
        if (!file) return nullptr;
        return std::strcmp(mode, "rb") == 0 ? open_regular_file(file)
                                            : open_output_file(file, mode);
    }
    if (!executable || !*executable) return nullptr;

    const bool reading = std::strcmp(mode, "rb") == 0;
    c.pending.clear();
    c.temp_name = temp_path(reading ? ".x" : ".y");
    if (c.temp_name.empty()) return nullptr;

    if (reading) {
        // The converter writes the converted file to its standard output.
        std::string command = std::string(executable) + " > " + KTquote_arg(c.temp_name);
        int status = KTsystem(command.c_str());
        if (status != 0) {
            // A converter that failed may have left half a file: reading it would give a
            // silently wrong result.
            ERRverror("KTopen_reader_input", ERR_ERROR,
                      "the converter did not succeed (status %d): %s", status, executable);
            remove_temp(c.temp_name);
            return nullptr;
        }
        // Our own file in our own folder: no variables to expand in its name.
        FILE* fp = std::fopen(c.temp_name.c_str(), mode);
        if (!fp) {
            ERRverror("KTopen_reader_input", ERR_ERROR,
                      "the converter left no file to read (%s): %s", std::strerror(errno),
                      executable);
            remove_temp(c.temp_name);
        }
        return fp;
    }

    FILE* fp = std::fopen(c.temp_name.c_str(), mode);
    // Without a file there is nothing for the close to feed to the converter.
    if (fp) c.pending = std::string(executable) + " < " + KTquote_arg(c.temp_name);
    return fp;
}

int KTclose_reader_input(const char* module, const char*, FILE* fp, KTconverter& c) {
    // Output that cannot be flushed is lost data, not a success.
    const bool flushed = fp ? std::fclose(fp) == 0 : true;
    if (is_builtin(module)) {
        if (!flushed) ERRverror("KTclose_reader_input", ERR_ERROR, "the file could not be written");
        return flushed ? 1 : -1;
    }

    int result = 1;
    if (!flushed) {
        ERRverror("KTclose_reader_input", ERR_ERROR, "the temporary file %s could not be written",
                  c.temp_name.c_str());
        result = -1;
    } else if (!c.pending.empty()) {
        int status = KTsystem(c.pending.c_str());
        if (status != 0) {
            ERRverror("KTclose_reader_input", ERR_ERROR,
                      "the converter did not succeed (status %d): %s", status, c.pending.c_str());
            result = -1;
        }
    }
    c.pending.clear();
    remove_temp(c.temp_name);
    return result;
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
