// Registration of the methods of menus, default shells, command lists, toolbars, template
// dialogs and the help opener by name.
#pragma once

// → 1 when every method was registered.
int UImenus_register();
