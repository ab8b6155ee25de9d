/*
 * Builds the shared transform file's path, passing on an empty root as empty.
 */
#include "platform/os/view_xform_file.h"

#include "platform/os/temp_folder.h"

namespace kt::os {

std::string sharedViewXformFile() {
    const std::string root = userTempRoot();
    if (root.empty()) return {};
    return root + "/xfm_master.xfm";
}

}  // namespace kt::os
