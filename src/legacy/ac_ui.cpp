/*
 * Writes V source that gives the registered ZIV modules a user interface. ACscan_options takes the
 * output file from the command line and calls ACmake_ui_v, which writes one library per module
 * kind. In it, ACUmake_ui_v wraps each module of that kind in a macro with its links, an instance
 * of the module, a panel and the controls of its parameters. write_parameter picks a control by
 * widget number, an index into one shared table. Modules must be registered before the options are
 * scanned, or the libraries come out empty.
 */
#include "src/legacy/ac_ui.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/err.h"
#include "src/legacy/ziv_internal.h"

namespace {

const char* const kKindNames[5] = {"", "Data_Input", "Filters", "Mappers", "Data_Output"};

// The position is the widget number: default_widget returns positions and write_parameter switches
// on them, so no entry can be moved or inserted without changing both. The count of 19 is repeated
// in widget_number.
const char* const kWidgets[19] = {"idial",          "islider",
                                  "typein_integer", "toggle",
                                  "tristate",       "oneshot",
                                  "dial",           "slider",
                                  "typein_real",    "typein",
                                  "text",           "browser",
                                  "text_browser",   "text_block_browser",
                                  "textblock",      "radio_buttons",
                                  "choice_browser", "color_editor",
                                  "track"};

// A real gives 6, the dial, and a choice gives 15, radio_buttons; a description not listed here,
// such as tristate, falls to 10 and is shown as a plain label.
int default_widget(const char* description) {
    const std::string d = description ? description : "";
    if (d == "real") return 6;
    if (d == "integer") return 0;
    if (d == "boolean") return 3;
    if (d == "string") return 9;
    if (d == "string_block") return 14;
    if (d == "choice") return 15;
    return 10;
}

// A widget name that is missing or not in the table falls back to the default of the parameter's
// type.
int widget_number(const ZIVparameter& p) {
    if (p.widget && p.widget->name)
        for (int i = 0; i < 19; ++i)
            if (std::strcmp(kWidgets[i], p.widget->name) == 0) return i;
    return default_widget(p.type.description);
}

std::string macro_name(const char* name) {
    char buf[128];
    ACmake_obj_name(name, buf, sizeof buf);
    return buf;
}

bool int_unbound(ZIVslot v) {
    return static_cast<int>(v) == kZIVintUnbound;
}

const float* real_of(ZIVslot v) {
    return reinterpret_cast<const float*>(v);
}

void write_parameter(const ZIVparameter& p, const std::string& M, FILE* f) {
    const std::string P = macro_name(p.name);
    // K keeps the control from taking the module instance's name within the macro: when module and
    // parameter are both named slice, the control is slice_, while its value link stays
    // slice.slice.
    const char K = P == M ? '_' : ' ';
    const char* m = M.c_str();
    const char* n = P.c_str();
    const char* parent = "\n      parent => UIpanel;";
    const int w = widget_number(p);
    switch (w) {
        case 0:
        case 1:
        case 7: {
            const bool real = w == 7;
            std::fprintf(f, "\n   Controls.UIslider %s%c {", n, K);
            std::fprintf(f, "%s", parent);
            std::fprintf(f, "\n      title = \"%s\";", n);
            std::fprintf(f, "\n      value => %s.%s;", m, n);
            if (!real) std::fprintf(f, "\n      mode = 1;");
            // A link is written only for an end that has a bound. A real's slot points to a float
            // while an integer's slot is the number itself, hence the two tests.
            const bool no_min = real ? ZIVreal_unbound(real_of(p.minimum)) : int_unbound(p.minimum);
            const bool no_max = real ? ZIVreal_unbound(real_of(p.maximum)) : int_unbound(p.maximum);
            const char* indent = w == 0 ? "      " : "     ";
            if (!no_min) std::fprintf(f, "\n%smin => %s.%s_min;", indent, m, n);
            if (!no_max) std::fprintf(f, "\n%smax => %s.%s_max;", indent, m, n);
            break;
        }
        case 6:
            // One unbound end is enough to pick UIsliderUnbnd, which is linked to both ends; the
            // ordinary slider is written only when both bounds are set.
            if (ACeither_unbound(real_of(p.minimum), real_of(p.maximum))) {
                std::fprintf(f, "\n   UIsliderUnbnd %s%c {", n, K);
                std::fprintf(f, "\n      UIparent => UIpanel;");
                std::fprintf(f, "\n      stitle = \"%s\";", n);
                std::fprintf(f, "\n      sval => %s.%s;", m, n);
                std::fprintf(f, "\n      smin => %s.%s_min;", m, n);
                std::fprintf(f, "\n      smax => %s.%s_max;", m, n);
            } else {
                std::fprintf(f, "\n   Controls.UIslider %s%c {", n, K);
                std::fprintf(f, "%s", parent);
                std::fprintf(f, "\n      title = \"%s\";", n);
                std::fprintf(f, "\n      value => %s.%s;", m, n);
                std::fprintf(f, "\n      min => %s.%s_min;", m, n);
                std::fprintf(f, "\n      max => %s.%s_max;", m, n);
            }
            break;
        case 2:
        case 8: {
            const bool real = w == 8;
            std::fprintf(f, "\n   Controls.UIfield %s%c {", n, K);
            std::fprintf(f, "%s", parent);
            std::fprintf(f, "\n      value => %s.%s;", m, n);
            if (!real) std::fprintf(f, "\n      mode = 1;");
            const bool no_min = real ? ZIVreal_unbound(real_of(p.minimum)) : int_unbound(p.minimum);
            const bool no_max = real ? ZIVreal_unbound(real_of(p.maximum)) : int_unbound(p.maximum);
            if (!no_min) std::fprintf(f, "\n     min => %s.%s_min;", m, n);
            if (!no_max) std::fprintf(f, "\n     max => %s.%s_max;", m, n);
            break;
        }
        case 3:
            std::fprintf(f, "\n   Controls.UItoggle %s%c {", n, K);
            std::fprintf(f, "%s", parent);
            std::fprintf(f, "\n      label = \"%s\";", n);
            std::fprintf(f, "\n      set => %s.%s;", m, n);
            break;
        case 5:
            std::fprintf(f, "\n   Controls.UIbutton %s%c {", n, K);
            std::fprintf(f, "%s", parent);
            std::fprintf(f, "\n      label = \"%s\";", n);
            break;
        case 10:
        case 14:
            std::fprintf(f, "\n   Controls.UIlabel %s%c {", n, K);
            std::fprintf(f, "%s", parent);
            std::fprintf(f, "\n      label => %s.%s;", m, n);
            break;
        case 11:
            std::fprintf(f, "\n   Dialogs.UIfileSB %s%c {", n, K);
            std::fprintf(f, "%s", parent);
            std::fprintf(f, "\n      visible => UIpanel.visible;");
            std::fprintf(f, "\n      title = \"%s\";", n);
            std::fprintf(f, "\n      &filename => %s.%s;", m, n);
            break;
        case 15: {
            std::string list;
            // The options are written ahead of the radio box that lists them: choices Near and Far
            // point give objects Near and Far_point and the list {Near, Far_point}, while each
            // label keeps the choice text as it is.
            for (const std::string& choice : ZIVchoices(&p)) {
                // Option names of any length: the buffer grows with the choice.
                std::vector<char> option(choice.size() + 1);
                ACoption_name(choice.c_str(), option.data(), static_cast<int>(option.size()));
                std::fprintf(f, "\n   UIoption %s {", option.data());
                std::fprintf(f, "\n      label=\"%s\";\n   };\n", choice.c_str());
                if (!list.empty()) list += ", ";
                list += option.data();
            }
            std::fprintf(f, "\n   Controls.UIradioBox %s%c {", n, K);
            std::fprintf(f, "%s", parent);
            std::fprintf(f, "\n      label = \"%s\";", n);
            std::fprintf(f, "\n      cmdList => {%s};", list.c_str());
            std::fprintf(f, "\n      selectedItem => %s.%s;", m, n);
            break;
        }
        // A typein parameter gets no control. This return, like the one below, skips the closing
        // brace because no control has been opened.
        case 9:
            return;
        default:
            ERRerror("ACUmake_ui_v", 1, ERR_ERROR, "The widget type \"%s\" is not yet supported\n",
                     kWidgets[w]);
            return;
    }
    std::fprintf(f, "\n   };\n");
}

}  // namespace

// Turns each character other than a letter, digit or underscore into an underscore and keeps at
// most size - 1 of them: Far point becomes Far_point, or Far_ with size 5. Size 1 gives an empty
// text, and size 0 or less writes nothing.
void ACoption_name(const char* text, char* buffer, int size) {
    if (size <= 0) return;
    int i = 0;
    // The cast to unsigned char matters, since isalnum is undefined for negative char values other
    // than EOF.
    for (const char* p = text ? text : ""; *p && i < size - 1; ++p)
        buffer[i++] = (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') ? *p : '_';
    buffer[i] = '\0';
}

// With b at 1, a value of 1.0005 is near and 1.002 is not. A NaN on either side gives 0, as both
// comparisons fail.
int ACfloat_near(double a, double b) {
    return a >= b - 0.001 && a <= b + 0.001 ? 1 : 0;
}

int ACeither_unbound(const float* minimum, const float* maximum) {
    return ZIVreal_unbound(minimum) || ZIVreal_unbound(maximum) ? 1 : 0;
}

void ACUmake_ui_v(const ZIVmodule* module, FILE* f) {
    const std::string M = macro_name(module->name);
    const char* m = M.c_str();
    // A kind outside 1 to 4 is treated as 1, which keeps the index within kKindNames and off its
    // empty first entry.
    const int kind = module->kind >= 1 && module->kind <= 4 ? module->kind : 1;
    std::fprintf(f, "//\n// ACU_%s\n//\n", m);
    std::fprintf(f, "macro ACU_%s {\n", m);
    // Links are numbered by position, so the macro's outer names do not depend on port names: a
    // first input named grid gives ilink input0 and, in the instance, grid => input0.
    for (int i = 0; i < module->ninputs; ++i) std::fprintf(f, "   ilink input%d;\n", i);
    std::fprintf(f, "\n   %s.%s %s {", kKindNames[kind], m, m);
    for (int i = 0; i < module->ninputs; ++i)
        std::fprintf(f, "\n      %s => input%d;", macro_name(module->inputs[i].name).c_str(), i);
    std::fprintf(f, "\n   };\n");
    std::fprintf(f, "\n   UImod_panel UIpanel {");
    std::fprintf(f, "\n     parent<NEportLevels={3,0}>;");
    std::fprintf(f, "\n     title = \"%s\";", m);
    std::fprintf(f, "\n     message = \"Select %s control panel.\";", m);
    std::fprintf(f, "\n     rowColumnBehavior = 1;");
    std::fprintf(f, "\n   };");
    std::fprintf(f, "\n");
    for (int i = 0; i < module->nparameters; ++i) write_parameter(module->parameters[i], M, f);
    for (int i = 0; i < module->noutputs; ++i)
        std::fprintf(f, "\n   olink output%d=>%s.%s;\n", i, m,
                     macro_name(module->outputs[i].name).c_str());
    std::fprintf(f, "};         // end of ACU_%s definition\n\n", m);
}

void ACmake_ui_v(const char* path) {
    FILE* f = path ? std::fopen(path, "w") : nullptr;
    if (!f) {
        ERRerror("ACmake_ui_v", 1, ERR_ERROR, "can't open %s", path ? path : "");
        return;
    }
    for (int kind = 1; kind <= 4; ++kind) {
        std::fprintf(f, "library+buffered ACU_%s {\n\n", kKindNames[kind]);
        for (int i = 0; i < ZIVmodule_count(); ++i)
            if (ZIVmodule_at(i)->kind == kind) ACUmake_ui_v(ZIVmodule_at(i), f);
        std::fprintf(f, "\n};\n");
    }
    // Output is buffered, so a failed write may show up only when the file is closed.
    if (std::fclose(f) != 0) ERRerror("ACmake_ui_v", 1, ERR_ERROR, "can't write %s", path);
}

void ACscan_options(int* argc, char** argv) {
    for (int i = 1; i < *argc;) {
        if (std::strcmp(argv[i], "-zivui") == 0) {
            if (i + 1 >= *argc) {
                ERRprint(2, "missing argument for -zivui option\n");
                ++i;
                continue;
            }
            ACmake_ui_v(argv[i + 1]);
            // The option and its file name are taken out of argv: prog -zivui out.v x becomes prog
            // x, with *argc 2 and argv[2] null. i stays put, because the next argument has moved
            // into its place.
            for (int j = i; j + 2 < *argc; ++j) argv[j] = argv[j + 2];
            *argc -= 2;
            argv[*argc] = nullptr;
            continue;
        }
        if (std::strcmp(argv[i], "-usage") == 0)
            ERRprint(1, "\t-zivui <file>\t\t(generate ui v code for ZIV compat mods)\n");
        ++i;
    }
}
