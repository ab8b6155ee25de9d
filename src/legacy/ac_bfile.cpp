// Binary object files on disc: written whole or not at all, read with every size checked
// against the bytes the file holds.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "platform/file/regular_file.h"
#include "platform/om/bsave.h"
#include "src/legacy/ac_elems.h"

namespace {

// Larger files are no binary object file this program wrote: the heap stops at 2 GB.
constexpr long long kFileMax = (1LL << 31) + (1LL << 30);

}  // namespace

// The object is turned into bytes in memory before the output is opened, so one that cannot be
// saved leaves the file alone.
int ACsave_binary_file(OMobj_id obj, const char* path) {
    static const char kRoutine[] = "ACsave_binary_file";
    const std::string name = path ? path : "";
    std::string expanded;
    if (name.empty() || !kt::file::expand_name(name.c_str(), expanded)) {
        ERRerror(kRoutine, 1, ERR_ERROR, "cannot write the binary object file: %s", name.c_str());
        return 0;
    }
    std::vector<unsigned char> bytes;
    if (OMbsave_obj_bytes(obj, name, &bytes) != 1) return 0;
    kt::file::SafeOutput out;
    FILE* fp = out.open(expanded, "wb");
    if (!fp) {
        // errno is copied at once, before building the message can change it.
        const int err = errno;
        ERRerror(kRoutine, 2, ERR_ERROR, "cannot write the binary object file %s: %s",
                 name.c_str(), kt::file::why_unopened(expanded, err).c_str());
        return 0;
    }
    // A short write is not returned from here but handed to commit, which is called either way and
    // decides the outcome.
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    int err = 0;
    if (!out.commit(ok, &err)) {
        // A failure without an error code is reported as EIO, since strerror(0) would describe a
        // success.
        ERRerror(kRoutine, 2, ERR_ERROR, "cannot write the binary object file %s: %s",
                 name.c_str(), std::strerror(err ? err : EIO));
        return 0;
    }
    return 1;
}

// The result is cleared first, so every failure leaves it null. It may be omitted, and the object
// is then restored without its id being handed back.
int ACrestore_binary_file(OMobj_id parent, const char* path, OMobj_id* result) {
    static const char kRoutine[] = "ACrestore_binary_file";
    if (result) *result = OMnull_obj;
    const std::string name = path ? path : "";
    std::string expanded;
    if (name.empty() || !kt::file::expand_name(name.c_str(), expanded)) {
        ERRerror(kRoutine, 1, ERR_ERROR, "cannot read the binary object file: %s", name.c_str());
        return 0;
    }
    FILE* fp = kt::file::open_input(expanded);
    if (!fp) {
        const int err = errno;
        ERRerror(kRoutine, 2, ERR_ERROR, "cannot read the binary object file %s: %s",
                 name.c_str(), kt::file::why_unopened(expanded, err).c_str());
        return 0;
    }
    struct stat st {};
    // The size comes from the open stream, hence from the very file read below, and is limited
    // before it becomes an allocation. A file of exactly 3 GB still passes.
    if (fstat(fileno(fp), &st) != 0 || st.st_size > kFileMax) {
        std::fclose(fp);
        ERRerror(kRoutine, 1, ERR_ERROR, "not a binary object file: %s", name.c_str());
        return 0;
    }
    std::vector<unsigned char> bytes(static_cast<size_t>(st.st_size));
    // A file that shrinks after fstat gives a short read and is refused. An empty file passes this
    // test with 0 == 0 and is left to the restore call.
    const bool read_all = std::fread(bytes.data(), 1, bytes.size(), fp) == bytes.size();
    std::fclose(fp);
    if (!read_all) {
        ERRerror(kRoutine, 1, ERR_ERROR, "cannot read the binary object file: %s", name.c_str());
        return 0;
    }
    OMobj_id top = OMnull_obj;
    if (OMbrestore_obj_bytes(parent, name, bytes.data(), bytes.size(), &top) != 1) return 0;
    if (result) *result = top;
    return 1;
}
