// Keltrova.KTprePrint: hands a captured view image to the print dialog and keeps the dialog's
// answer. The image is checked against its own description first, so that the dialog never
// reads more pixels than the field holds or bytes of another kind.
#include <climits>
#include <cstdint>
#include <string>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/base/status.h"
#include "platform/file/regular_file.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/os/dialog_service.h"
#include "src/params/object_types.h"
#include "src/params/util_common.h"

namespace print_prep_detail {

constexpr const char* kPrintRoutine = "KTprePrint";

int refuse(OMobj_id self, const std::string& why) {
    ERRverror(kPrintRoutine, ERR_ERROR, "%s: cannot print the image: %s",
              kt_util_obj::object_path(self).c_str(), why.c_str());
    return 0;
}

}  // namespace print_prep_detail

int Keltrova_KTprePrint::update(int /*event_mask*/, int /*seq*/) {
    namespace pp = print_prep_detail;
    const OMobj_id self = OMXgroup::obj_id();
    const kt::om::Params p(self);
    const OMobj_id in = p.object("in");
    OMstatus_check(10, "", nullptr);

    int ndim = 0;
    int64_t* dims_raw = nullptr;
    if (OMis_null_obj(in) || FLDget_dims(in, &dims_raw, &ndim) != 1 || !dims_raw)
        return pp::refuse(self, "it has no dimensions");
    const ArrBlock<int64_t> dims(dims_raw, ndim);
    if (ndim != 2) return pp::refuse(self, "it has " + std::to_string(ndim) + " dimensions, not 2");
    const int64_t w = dims.get()[0], h = dims.get()[1];
    if (w <= 0 || h <= 0 || w > INT_MAX || h > INT_MAX || w > INT64_MAX / 4 / h)
        return pp::refuse(self, "its size " + std::to_string(w) + " x " + std::to_string(h) +
                                    " is not one of a picture");

    int type = -1;
    void* raw = nullptr;
    int64_t size = 0;
    int veclen = 0;
    if (FLDget_node_data_v(in, 0, &type, &raw, &size, OM_GET_ARRAY_RD) != 1 || !raw || size <= 0) {
        if (raw) ARRfree(raw);
        return pp::refuse(self, "it has no pixels");
    }
    // The block says how much it holds: the count the field reports follows its node count,
    // not the values stored.
    const ArrBlock<void> pixels(raw);
    const int64_t held = pixels.size();
    FLDget_node_data_veclen(in, 0, &veclen);
    // Four bytes a pixel (alpha, red, green, blue), as many as the dimensions say.
    if (type != DTYPE_BYTE || veclen != 4)
        return pp::refuse(self, "its pixels are not four bytes each (alpha, red, green, blue)");
    if (held != w * h * 4 || size != held)
        return pp::refuse(self, "it holds " + std::to_string(held) + " bytes where " +
                                    std::to_string(w) + " x " + std::to_string(h) +
                                    " pixels need " + std::to_string(w * h * 4));

    OMstatus_check(50, "", nullptr);
    kt::os::PrintImageRequest request;
    request.caption = kt_util_obj::object_path(self);
    request.width = static_cast<int>(w);
    request.height = static_cast<int>(h);
    request.argb = static_cast<const unsigned char*>(pixels.get());
    request.defaultPrinter = static_cast<int>(fDefPrinter) == 1;
    request.outputFile = p.get_string("file").value_or("");
    if (!request.outputFile.empty()) {
        std::string expanded;
        if (kt::file::expand_name(request.outputFile.c_str(), expanded)) request.outputFile = expanded;
    }
    const int result = kt::os::printImage(request);
    OMstatus_check(80, "", nullptr);
    success = result;
    OMstatus_check(100, "", nullptr);
    return 1;
}
