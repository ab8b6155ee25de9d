// The user-interface macros of legacy modules: one macro per module, one control per parameter
// chosen by its widget or its type; and the option scanner that writes them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/legacy/ac_elems.h"
#include "src/legacy/ac_ui.h"
#include "tests/support/test_support.h"

namespace {

// Runs one description function and returns the macro text written for its module. The function
// must be a plain function or a lambda without captures.
std::string macro_of(ZIVdescription fn) {
    ZIVmodule* m = ACdescribe_module(fn);
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    ACUmake_ui_v(m, f);
    // A memory stream sets its text and size when it is flushed or closed, so the stream is closed
    // before either is used. The buffer then belongs to the caller, who copies and frees it.
    std::fclose(f);
    std::string out(text, size);
    std::free(text);
    ZIVmodule_free(m);
    return out;
}

// The slot carries the address and not the characters, so the text must stay alive while the slot
// is in use; the tests pass string literals.
ZIVslot ui_text(const char* s) {
    return reinterpret_cast<ZIVslot>(s);
}
// Reals are handed over by address too, which is why the values used for them below are static.
ZIVslot ui_cell(const float* f) {
    return reinterpret_cast<ZIVslot>(f);
}

TEST(LegacyMacros, AFilterMacroWiresItsPortsAndPanel) {
    const std::string got = macro_of([](ZIVmodule*) {
        // The blank in the module's name becomes an underscore wherever the macro uses it as an
        // identifier, and the ports are exposed under numbered names, input0 and output0.
        ZIVset_module_name("my filter", MODULE_FILTER);
        ZIVcreate_input_port("in", "field", 0);
        ZIVcreate_output_port("out", "field");
        return ZIVadd_parameter("level", "integer", 5, 0, 10);
    });
    // The whole text is compared, blanks and line ends included, so a change in the layout of the
    // written macro shows up here too.
    EXPECT_EQ(got,
              "//\n// ACU_my_filter\n//\nmacro ACU_my_filter {\n   ilink input0;\n\n"
              "   Filters.my_filter my_filter {\n      in => input0;\n   };\n\n"
              "   UImod_panel UIpanel {\n     parent<NEportLevels={3,0}>;\n"
              "     title = \"my_filter\";\n     message = \"Select my_filter control panel.\";\n"
              "     rowColumnBehavior = 1;\n   };\n\n"
              "   Controls.UIslider level  {\n      parent => UIpanel;\n      title = \"level\";\n"
              "      value => my_filter.level;\n      mode = 1;\n"
              "      min => my_filter.level_min;\n      max => my_filter.level_max;\n   };\n\n"
              "   olink output0=>my_filter.out;\n"
              "};         // end of ACU_my_filter definition\n\n");
}

TEST(LegacyMacros, EachParameterGetsTheControlOfItsWidgetOrType) {
    // Static variables can be used in a lambda without a capture, and a capture would keep it from
    // converting to a function pointer. The value 11.1 is passed as the minimum in the row that
    // has none.
    static float zero = 0, one = 1, none = 11.1f;
    const struct {
        const char* what;
        ZIVdescription fn;
        // A part the macro must contain, and after it a part it must not contain, or null where
        // there is nothing to rule out.
        const char* wanted;
        const char* unwanted;
    } kCases[] = {
        {"an integer without bounds",
         [](ZIVmodule*) {
             ZIVset_module_name("m", MODULE_DATA);
             // With both bounds unbound, the slider keeps its mode line but gets neither a min nor
             // a max line.
             return ZIVadd_parameter("n", "integer", 0, kZIVintUnbound, kZIVintUnbound);
         },
         "      mode = 1;\n   };\n", "min =>"},
        {"a real without a minimum",
         [](ZIVmodule*) {
             ZIVset_module_name("m", MODULE_DATA);
             // A missing minimum changes the kind of control: UIsliderUnbnd is written in place of
             // the slider from Controls, with field names of its own.
             return ZIVadd_parameter("r", "real", ui_cell(&zero), ui_cell(&none), ui_cell(&one));
         },
         "\n   UIsliderUnbnd r  {\n      UIparent => UIpanel;\n      stitle = \"r\";\n"
         "      sval => m.r;\n      smin => m.r_min;\n      smax => m.r_max;\n   };\n",
         "Controls"},
        {"a bounded real",
         [](ZIVmodule*) {
             ZIVset_module_name("m", MODULE_DATA);
             return ZIVadd_parameter("r", "real", ui_cell(&zero), ui_cell(&zero), ui_cell(&one));
         },
         "      value => m.r;\n      min => m.r_min;\n      max => m.r_max;\n   };\n", "mode"},
        {"a parameter named like its module",
         [](ZIVmodule*) {
             // The control would clash with the module object of the same name inside the macro,
             // so it is called "gain_"; its label and the value it is wired to, gain.gain, keep
             // the plain name.
             ZIVset_module_name("gain", MODULE_MAPPER);
             return ZIVadd_parameter("gain", "boolean", 0, 0, 0);
         },
         "\n   Controls.UItoggle gain_ {\n      parent => UIpanel;\n      label = \"gain\";\n"
         "      set => gain.gain;\n   };\n",
         nullptr},
        {"a choice",
         [](ZIVmodule*) {
             ZIVset_module_name("m", MODULE_DATA);
             // The last argument is the separator that splits the list into options. "Log-scale"
             // cannot be an identifier, so its option is named Log_scale while the label keeps the
             // dash.
             return ZIVadd_parameter("scale", "choice", ui_text("Linear"),
                                     ui_text("Linear,Log-scale"), ui_text(","));
         },
         "\n   UIoption Linear {\n      label=\"Linear\";\n   };\n"
         "\n   UIoption Log_scale {\n      label=\"Log-scale\";\n   };\n"
         "\n   Controls.UIradioBox scale  {\n      parent => UIpanel;\n      label = \"scale\";\n"
         "      cmdList => {Linear, Log_scale};\n      selectedItem => m.scale;\n   };\n",
         nullptr},
        {"a file browser and a typed integer",
         [](ZIVmodule*) {
             ZIVset_module_name("m", MODULE_RENDER);
             // Adding a parameter returns the number by which a widget is connected to it. With
             // two parameters here, the wanted text runs from the end of the first control into
             // the second.
             ZIVconnect_widget(ZIVadd_parameter("file", "string", 0, 0, 0), "browser");
             // The minimum is 0 and the maximum is unbound, so a min line is expected and no
             // mention of k_max.
             ZIVconnect_widget(ZIVadd_parameter("k", "integer", 1, 0, kZIVintUnbound),
                               "typein_integer");
             return 0;
         },
         "      visible => UIpanel.visible;\n      title = \"file\";\n      &filename => m.file;\n"
         "   };\n\n   Controls.UIfield k  {\n      parent => UIpanel;\n      value => m.k;\n"
         "      mode = 1;\n     min => m.k_min;\n   };\n",
         "k_max"},
        {"a text without a control",
         [](ZIVmodule*) {
             ZIVset_module_name("m", MODULE_DATA);
             // A string without a widget gets no control and no message: the macro closes right
             // after its panel.
             return ZIVadd_parameter("note", "string", ui_text("x"), 0, 0);
         },
         "rowColumnBehavior = 1;\n   };\n};", "note"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        kt_test::Capture cap;
        const std::string got = macro_of(c.fn);
        EXPECT_NE(got.find(c.wanted), std::string::npos) << got;
        if (c.unwanted) {
            EXPECT_EQ(got.find(c.unwanted), std::string::npos) << got;
        }
        // Leaving out a bound or a control is normal in these rows, so nothing may be reported.
        EXPECT_EQ(cap.count(), 0u) << cap.text();
    }
}

TEST(LegacyMacros, WidgetsWithoutATemplateAreReported) {
    kt_test::Capture cap;
    const std::string got = macro_of([](ZIVmodule*) {
        ZIVset_module_name("m", MODULE_DATA);
        // The widget decides before the type: an integer with bounds would get a slider, but the
        // unknown "track" leaves it with no control and one message.
        return ZIVconnect_widget(ZIVadd_parameter("t", "integer", 0, 0, 9), "track");
    });
    EXPECT_EQ(got.find("Controls"), std::string::npos);
    EXPECT_EQ(kt_test::report_lines(cap.records()),
              (std::vector<std::string>{
                  "ACUmake_ui_v: The widget type \"track\" is not yet supported\n"}));
}

TEST(LegacyMacros, TheOptionScannerWritesTheLibrariesAndTakesItsArguments) {
    kt_test::TempDir dir;
    const std::string path = dir / "ui.v";
    // The array is writable because the scanner takes its own arguments out of it in place and
    // moves the later ones down.
    char* argv[] = {const_cast<char*>("prog"),   const_cast<char*>("-usage"),
                    const_cast<char*>("-zivui"), const_cast<char*>(path.c_str()),
                    const_cast<char*>("rest"),   nullptr};
    int argc = 5;
    {
        kt_test::Capture cap;
        // "-usage" prints the help line, and "-zivui" writes the file and is removed together with
        // its path: argc drops from 5 to 3, "rest" moves from index 4 to 2, and the list still
        // ends in null.
        ACscan_options(&argc, argv);
        EXPECT_EQ(cap.text(), "\t-zivui <file>\t\t(generate ui v code for ZIV compat mods)\n\n");
    }
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[2], "rest");
    EXPECT_EQ(argv[3], nullptr);
    const std::string text = kt_test::readFile(path);
    for (const char* library : {"ACU_Data_Input", "ACU_Filters", "ACU_Mappers", "ACU_Data_Output"})
        EXPECT_NE(text.find(std::string("library+buffered ") + library + " {\n\n"),
                  std::string::npos);
    {
        kt_test::Capture cap;
        char* last[] = {const_cast<char*>("prog"), const_cast<char*>("-zivui"), nullptr};
        // Here "-zivui" is the last word and has no file after it. The option is reported and the
        // arguments are left alone, so the count stays 2.
        int n = 2;
        ACscan_options(&n, last);
        EXPECT_EQ(n, 2);
        EXPECT_EQ(cap.text(), "missing argument for -zivui option\n\n");
    }
    kt_test::Capture cap;
    // The parent directories do not exist, so the file cannot be created; that must end in one
    // message.
    ACmake_ui_v((dir / "no/such/dir/ui.v").c_str());
    EXPECT_EQ(cap.count(), 1u);
    EXPECT_NE(cap.text().find("can't open"), std::string::npos);
}

}  // namespace
