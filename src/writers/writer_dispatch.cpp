#include "src/writers/writer_dispatch.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/om/params.h"
#include "src/io/output_file.h"

namespace {

constexpr int kCantOpen = -1;
constexpr int kWriteError = -3;

// The writers of the data types, each plugged in by its format.
struct WriterSlot {
    std::string data_type;
    KTwrite_func write;
};

std::vector<WriterSlot>& writer_slots() {
    static std::vector<WriterSlot> slots;
    return slots;
}

KTwrite_func find_writer(const char* data_type) {
    if (!data_type) return nullptr;
    for (const WriterSlot& s : writer_slots())
        if (s.data_type == data_type) return s.write;
    return nullptr;
}

}  // namespace

int KTwriter_set_func(const char* data_type, KTwrite_func write) {
    if (!data_type || !*data_type) return 0;
    std::vector<WriterSlot>& slots = writer_slots();
    for (auto it = slots.begin(); it != slots.end(); ++it) {
        if (it->data_type != data_type) continue;
        if (write)
            it->write = write;
        else
            slots.erase(it);
        return 1;
    }
    if (write) slots.push_back({data_type, write});
    return 1;
}

int KTwriter_update(OMobj_id obj, int, int seq) {
    const kt::om::Params p(obj);
    if (OMis_null_obj(p.find("in"))) return 0;
    if (!p.changed("filename", seq)) return 0;
    const OMobj_id field = p.object("in");

    const std::optional<std::string> filename_text = p.get_string("filename");
    const std::optional<std::string> executable_text = p.get_string("executable");
    const std::optional<std::string> module_text = p.get_string("module");
    const std::optional<std::string> data_type = p.get_string("data_type");
    // Null for a value that is not there.
    const char* filename = filename_text ? filename_text->c_str() : nullptr;
    const char* executable = executable_text ? executable_text->c_str() : nullptr;
    const char* module = module_text ? module_text->c_str() : nullptr;

    int error = 0;
    const KTwrite_func writer = find_writer(data_type ? data_type->c_str() : nullptr);
    const char* name = filename ? filename : "";
    if (!module) {
        ERRverror("KTwriter_update", ERR_ERROR, "no writer module given");
        error = kCantOpen;
    } else if (!writer) {
        // Checked before the output is opened: an unsupported type must not leave an emptied
        // file behind, nor hand one to a converter.
        ERRverror("KTwriter_update", ERR_ERROR, "no supported type: %s: \"%s\" is not written",
                  data_type ? data_type->c_str() : "(null)", name);
        error = kWriteError;
    } else if (std::strcmp(module, "builtin") != 0 && (!executable || !*executable)) {
        ERRverror("KTwriter_update", ERR_ERROR,
                  "module \"%s\" has no \"executable\": \"%s\" is not written", module, name);
        error = kCantOpen;
    } else {
        kt_io::OutputFile out = std::strcmp(module, "builtin") == 0
                                    ? kt_io::OutputFile::open(filename, "wb")
                                    : kt_io::OutputFile::open_through(executable, "wb");
        if (!out) {
            ERRverror("KTwriter_update", ERR_ERROR, "cannot write \"%s\": %s", name,
                      out.why().c_str());
            error = kCantOpen;
        } else {
            const bool written = writer(out.stream(), field) == 1;
            if (!written) error = kWriteError;
            // A writer that refused its field (and said why) is given up, which leaves the
            // file that was there as it was; a write that failed on the way is the close's to
            // tell, and it keeps that file too.
            if ((written || std::ferror(out.stream())) && !out.close()) {
                ERRverror("KTwriter_update", ERR_ERROR, "could not write all of \"%s\": %s", name,
                          out.why().c_str());
                error = kWriteError;
            }
        }
    }

    OMbegin_op();
    if (error)
        p.set("err_no", error);
    else
        p.set("done", 1);
    OMend_op();
    return 1;
}
