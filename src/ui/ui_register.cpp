/*
 * Keeps the layer's methods in constant tables that pair a function with its name, and hands them
 * out as spans. The tables have static storage, so a span stays valid for the whole run, and a
 * method added to a table needs no other change here.
 */
#include "src/ui/ui_register.h"

#include "src/ui/ui_app_shell.h"
#include "src/ui/ui_binding.h"
#include "src/ui/ui_shell.h"
#include "src/ui/ui_startup.h"

namespace {

const OMnamed_func kDisplayFontFuncs[] = {
    {OMgeneric(UIdisplayUpdate), "UIdisplayUpdate"},
    {OMgeneric(UIfontUpdate), "UIfontUpdate"},
};

const OMnamed_func kWindowFuncs[] = {
    {OMgeneric(UIdyn_wind_update), "UIdyn_wind_update"},
    {OMgeneric(UIdyn_wind_destroy), "UIdyn_wind_destroy"},
    {OMgeneric(UIwindDestroy), "UIwindDestroy"},
    {OMgeneric(UIshellUpdate), "UIshellUpdate"},
    {OMgeneric(UIappUpdate), "UIappUpdate"},
    {OMgeneric(UIshellDestroy), "UIshellDestroy"},
    {OMgeneric(KTUIshellUpdate), "KTUIshellUpdate"},
};

}  // namespace

std::span<const OMnamed_func> UIdisplay_font_funcs() {
    return kDisplayFontFuncs;
}

std::span<const OMnamed_func> UIwindow_funcs() {
    return kWindowFuncs;
}
