// Where the plug-in filter libraries are: the folder the user's settings name ("FunctionsDir"
// under the product key), else the installation's "functions" folder.
#pragma once

#include <string>
#include <vector>

#include "platform/om/om.h"

inline constexpr const char* kPluginFolderValue = "FunctionsDir";

// The folder with a trailing '/', or empty when there is neither a setting nor an installation
// folder.
std::string KTplugin_folder();

// A library name that stays inside the folder: not empty, no '/', no '\\', not "." or "..",
// and no ".." anywhere in it.
bool KTplugin_name_ok(const std::string& name);

// The plug-in filters of a folder (ending in '/'), in name order: the label a filter gives
// itself with the library's name, and the library's file name.
struct KTpluginEntry {
    std::string label;
    std::string file;
};
std::vector<KTpluginEntry> KTplugin_entries(const std::string& folder);

// The type text that declares an output like the field `in`: its class with the classes merged
// into it ("Mesh_Unif+Node_Data").
std::string KTplugin_output_type(OMobj_id in);
