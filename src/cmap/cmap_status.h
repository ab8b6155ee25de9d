// The diagnostics of the colour-map editor modules. A failed platform call is reported as an
// error of the module, with the description of the step that failed.
#pragma once

#include "platform/om/om.h"

namespace kt_cmap {

// 1 is success: true and nothing reported. Otherwise the step's description is reported (with
// the status when it is neither -1 nor 0) and the result is false. line is the check's source
// line, kept for the callers' macros; module names the module in the report.
bool check_status(int status, int line, const char* module, const char* what);
// A null object id: reported, false.
bool check_object(OMobj_id id, int line, const char* module, const char* what);
// A null array pointer: reported, false.
bool check_pointer(const void* p, int line, const char* module, const char* what);

// The modules the reports name.
inline constexpr const char kPointEditorFile[] = "modPointEditor";
inline constexpr const char kSaveLoadFile[] = "modSaveLoadColorMap";
inline constexpr const char kPresetFile[] = "ColorMap_preset_load";
inline constexpr const char kMakeDmapFile[] = "MakeDmap";

}  // namespace kt_cmap

#define CMAP_STATUS(status, file, what) ::kt_cmap::check_status((status), __LINE__, (file), (what))
#define CMAP_OBJECT(id, file, what) ::kt_cmap::check_object((id), __LINE__, (file), (what))
#define CMAP_POINTER(p, file, what) ::kt_cmap::check_pointer((p), __LINE__, (file), (what))
