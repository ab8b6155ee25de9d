// Where the plug-in filter libraries are: the folder the user's settings name ("FunctionsDir"
// under the product key), else the installation's "functions" folder.
#pragma once

#include <string>

inline constexpr const char* kPluginFolderValue = "FunctionsDir";

// The folder with a trailing '/', or empty when there is neither a setting nor an installation
// folder.
std::string KTplugin_folder();

// A library name that stays inside the folder: not empty, no '/', no '\\', not "." or "..",
// and no ".." anywhere in it.
bool KTplugin_name_ok(const std::string& name);
