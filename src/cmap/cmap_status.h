// The diagnostics of the colour-map editor modules. A failed platform call is told on standard
// output in one of five fixed forms (which scripts around the editor read), naming the source line
// of the check, the module's source file and the step that failed.
#pragma once

#include "platform/om/om.h"

namespace kt_cmap {

// 1 is success: true and nothing printed. Otherwise the form of the status (-1, 0, any other) is
// printed and the result is false.
bool check_status(int status, int line, const char* file, const char* what);
// A null object id: printed, false.
bool check_object(OMobj_id id, int line, const char* file, const char* what);
// A null array pointer: printed, false.
bool check_pointer(const void* p, int line, const char* file, const char* what);

// The module source files the diagnostics name.
inline constexpr const char kPointEditorFile[] = "zedezud\\cmap_edtr\\modPointEditor";
inline constexpr const char kSaveLoadFile[] = "zedezud\\cmap_edtr\\modSaveLoadColorMap";
inline constexpr const char kPresetFile[] = "zedezud\\cmap_edtr\\preset";
inline constexpr const char kMakeDmapFile[] = "zedezud\\cmap_edtr\\modMakeDmap";

}  // namespace kt_cmap

#define CMAP_STATUS(status, file, what) ::kt_cmap::check_status((status), __LINE__, (file), (what))
#define CMAP_OBJECT(id, file, what) ::kt_cmap::check_object((id), __LINE__, (file), (what))
#define CMAP_POINTER(p, file, what) ::kt_cmap::check_pointer((p), __LINE__, (file), (what))
