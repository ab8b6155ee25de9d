#include "src/cmap/cmap_status.h"

#include "platform/base/err.h"

namespace kt_cmap {

bool check_status(int status, int line, const char* file, const char* what) {
    if (status == 1) return true;
    if (status == -1)
        ERRprint(1, "Error status returned at:\n  Line: %i\n  File: %s\n  Description: %s\n\n", line,
                 file, what);
    else if (status == 0)
        ERRprint(1, "Undefined status returned at:\n  Line: %i\n  File %s\n  Description: %s\n\n",
                 line, file, what);
    else
        ERRprint(1,
                 "Unknown status = %i returned at:\n  Line: %i\n  File %s\n  Description: %s\n\n",
                 status, line, file, what);
    return false;
}

bool check_object(OMobj_id id, int line, const char* file, const char* what) {
    if (!OMis_null_obj(id)) return true;
    ERRprint(1, "NULL object returned at:\n  Line: %i\n  File: %s\n  Description: %s\n\n", line,
             file, what);
    return false;
}

bool check_pointer(const void* p, int line, const char* file, const char* what) {
    if (p) return true;
    ERRprint(1, "NULL pointer returned at:\n  Line: %i\n  File: %s\n  Description: %s\n\n", line,
             file, what);
    return false;
}

}  // namespace kt_cmap
