/*
 * Picks the conversion of one element by its type code. Codes 2 to 6 go to the XDR library's own
 * routines, while 0 and 1 call the stream's byte operations directly.
 */
#include "src/gen/gen_xdr.h"

#include <cstring>

int gen_xdr_item(XDR* xdrs, int type, void* value) {
    switch (type) {
    case 0:
    case 1: {
        // Single raw bytes: no four-byte padding, as the counting assumes.
        char* c = static_cast<char*>(value);
        if (xdrs->x_op == XDR_DECODE) return xdrs->x_ops->x_getbytes(xdrs, c, 1) ? 1 : 0;
        if (xdrs->x_op == XDR_ENCODE) return xdrs->x_ops->x_putbytes(xdrs, c, 1) ? 1 : 0;
        // Only XDR_FREE is left here, and a single byte owns no memory to release.
        return 1;
    }
    case 2: return xdr_short(xdrs, static_cast<short*>(value)) ? 1 : 0;
    case 3: return xdr_int(xdrs, static_cast<int*>(value)) ? 1 : 0;
    case 4: return xdr_float(xdrs, static_cast<float*>(value)) ? 1 : 0;
    case 5: return xdr_double(xdrs, static_cast<double*>(value)) ? 1 : 0;
    case 6: return xdr_hyper(xdrs, static_cast<int64_t*>(value)) ? 1 : 0;
    default: return 0;
    }
}
