#include "src/cmap/cmap_status.h"

#include "platform/base/err.h"

namespace kt_cmap {

// The source line of the check stays out of the message: it helps no user, and the step's
// description already says what failed.
bool check_status(int status, int, const char* module, const char* what) {
    if (status == 1) return true;
    if (status == -1 || status == 0)
        ERRerror(module, 1, ERR_ERROR, "%s", what);
    else
        ERRerror(module, 2, ERR_ERROR, "%s (status %d)", what, status);
    return false;
}

bool check_object(OMobj_id id, int, const char* module, const char* what) {
    if (!OMis_null_obj(id)) return true;
    ERRerror(module, 1, ERR_ERROR, "%s: no such object", what);
    return false;
}

bool check_pointer(const void* p, int, const char* module, const char* what) {
    if (p) return true;
    ERRerror(module, 1, ERR_ERROR, "%s", what);
    return false;
}

}  // namespace kt_cmap
