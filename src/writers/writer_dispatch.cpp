#include "src/writers/writer_dispatch.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "src/io/output_file.h"

namespace {

constexpr int kCantOpen = -1;
constexpr int kWriteError = -3;

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using OwnedText = std::unique_ptr<char, FreeDeleter>;

// The object manager's copy of a string value, or null when it cannot be fetched.
OwnedText fetch_str(OMobj_id obj, const char* name) {
    char* text = nullptr;
    if (OMget_name_str_val(obj, OMstr_to_name(name), &text, 0) != 1) {
        std::free(text);
        return nullptr;
    }
    return OwnedText(text);
}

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
    OMobj_id in = OMfind_subobj(obj, OMstr_to_name("in"), 0);
    if (OMis_null_obj(in)) return 0;
    OMobj_id filename_obj = OMfind_subobj(obj, OMstr_to_name("filename"), 0);
    if (!OMchanged(filename_obj, seq)) return 0;
    OMobj_id field = in;
    OMget_obj_val(in, &field);

    OwnedText filename = fetch_str(obj, "filename");
    OwnedText executable = fetch_str(obj, "executable");
    OwnedText module = fetch_str(obj, "module");
    OwnedText data_type = fetch_str(obj, "data_type");

    int error = 0;
    const KTwrite_func writer = find_writer(data_type.get());
    const char* name = filename ? filename.get() : "";
    if (!module) {
        ERRverror("KTwriter_update", ERR_ERROR, "no writer module given");
        error = kCantOpen;
    } else if (!writer) {
        // Checked before the output is opened: an unsupported type must not leave an emptied
        // file behind, nor hand one to a converter.
        ERRprint(2, "Error: no supported type: %s\n", data_type ? data_type.get() : "(null)");
        error = kWriteError;
    } else if (std::strcmp(module.get(), "builtin") != 0 && (!executable || !*executable.get())) {
        ERRverror("KTwriter_update", ERR_ERROR,
                  "module \"%s\" has no \"executable\": \"%s\" is not written", module.get(), name);
        error = kCantOpen;
    } else {
        kt_io::OutputFile out = std::strcmp(module.get(), "builtin") == 0
                                    ? kt_io::OutputFile::open(filename.get(), "wb")
                                    : kt_io::OutputFile::open_through(executable.get(), "wb");
        if (!out) {
            ERRverror("KTwriter_update", ERR_ERROR, "cannot write \"%s\": %s", name,
                      out.why().c_str());
            error = kCantOpen;
        } else {
            if (writer(out.stream(), field) != 1) error = kWriteError;
            if (!out.close()) {
                ERRverror("KTwriter_update", ERR_ERROR, "could not write all of \"%s\": %s", name,
                          out.why().c_str());
                error = kWriteError;
            }
        }
    }

    OMbegin_op();
    if (error)
        OMset_name_int_val(obj, OMstr_to_name("err_no"), error);
    else
        OMset_name_int_val(obj, OMstr_to_name("done"), 1);
    OMend_op();
    return 1;
}
