// The V texts the application composes and the files it reads: every one reads without a
// report, and, in the order a session makes them, applies to a tree that holds the objects they
// name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/om/om.h"
#include "platform/v/v.h"
#include "tests/platform/v/parse_apply_util.h"
#include "tests/platform/v/parse_tree_util.h"

namespace {

using ::testing::ElementsAre;

// Where a text is parsed. Parse: the parser alone (its objects are not in the fixture).
enum class At { Parse, Inst, Templ, Controller, Errdisp, Center, Module, Recorder, Xml };

// One entry of the shared list. Both tests walk the same entries in the same order, so a text
// added here is read by the parser alone and, unless it is marked Parse, also applied to the tree.
struct Text {
    // Shown in the trace when an expectation fails. The apply test also compares it by its wording
    // to find the two command chunks that are expected to report, so renaming either of those
    // entries means changing the comparison there too.
    const char* label;
    // Picks the object whose scope the text is applied in, through ParseTextsApply::context. The
    // names in the text must resolve from that object: "Params.params.fe_hpc" works only from
    // Controller, while "Keltrovacontroller.Params.params.viewer_shell_x" is spelled for Inst.
    At at;
    // Held by value because some entries are composed at run time by the helpers below, while
    // others are plain literals.
    std::string text;
};

// The message of the error display for the codes -1 and -3, and for -1 followed by a field
// reader detail list {100001} (header line 12, keyword "badkey"). The line separator between
// entries is a line feed inside the quotes, as the display composes it.
const char* const kSep = "\" + \"\n\" + \"";
// kSep begins by closing a quoted string and ends by opening the next one, so the piece before it
// must lack its closing quote and the piece after it must lack its opening quote. The result is "
// -1:" + "KTERR_CANT_OPEN" + a quoted line feed + "    -3:" + "KTERR_WRITE_ERROR".
std::string error_message_two() {
    return std::string("error_msg => \"    -1:\" + \"KTERR_CANT_OPEN") + kSep +
           "    -3:\" + \"KTERR_WRITE_ERROR\";\n";
}
// Mixes two spellings of a line break. The separators carry a real line feed inside the quotes,
// while the breaks within the reader detail are a backslash and an n that the V reader has to turn
// into one. The apply test expects both to come out as the same character in error_msg. This text
// comes after error_message_two in the list, so its value is the one left at the end.
std::string error_message_detail() {
    return std::string("error_msg => \"    -1:\" + \"KTERR_CANT_OPEN") + kSep + "\" + \"" +
           "100001:\" + \"KTERR_FLD_HEADER_UNKNOWN_KEYWORD_STR\"+\"\\n\"+\""
           "KTERR_FLD_HEADER_UNKNOWN_KEYWORD_LINE_STR\"+\":\"+\"12\"+\"\\n\"+\""
           "KTERR_FLD_HEADER_UNKNOWN_KEYWORD_WORD_STR\"+\":\"+\"badkey" +
           kSep + "\";\n";
}

// Composes one block that addresses all five modules, so a single parse changes them together. The
// value is pasted in unquoted straight after the equals sign: "1" yields "downsize=1;". The apply
// test sends the on text and then the off text, and expects downsize to hold no value afterwards.
std::string downsize_text(const char* value) {
    std::string t = "Keltrova.field_networks{";
    // Each name must exist in the field_networks group of kTemplates and have
    // Params.downsize_params below it, which the modules there get from tool. A name added here
    // without a template would no longer apply without a report.
    for (const char* m :
         {"FLDContour2D", "FLDContour3D", "FLDIsoline2D", "FLDIsoline3D", "FLDIsosurf"})
        t += std::string("         ") + m + ".Params.downsize_params{downsize=" + value + ";};";
    return t + "         };\n";
}

// Ties the geometry of both viewer templates to the shell values of the controller instance. The
// paths start at Root.Applications because the text is applied among the templates and must reach
// across to an instance. The values stay live expressions: the apply test changes
// viewer_shell_width afterwards and sees the template follow.
std::string viewer_link_text() {
    std::string t;
    for (const char* v : {"KTviewer2D", "KTviewer3D"}) {
        const std::string p = "Root.Applications.Keltrovacontroller.Params.params.viewer_shell_";
        // Only the 3D viewer subtracts 10 from the shell width, so a shell width of 640 gives 640
        // for KTviewer2D and 630 for KTviewer3D. The leading space separates the second statement
        // from the first and is left out while the text is still empty.
        t += std::string(t.empty() ? "" : " ") + "Keltrova.viewers." + v + ".viewer_params{x=" + p +
             "x;y=" + p + "y;width=" + p + "width" + (std::string(v) == "KTviewer3D" ? "-10" : "") +
             ";height=" + p + "height;};";
    }
    return t;
}

// Composes the whole sequence for building a viewer. Whatever the type, the instance is named
// KTviewer, so later texts can address Keltrova.KTviewer without knowing which kind was built. In
// the list the 2D viewer is built, deleted by "-Keltrova.KTviewer;" and then built again as 3D
// under the same name.
std::string viewer_build_text(const char* type, bool two_d) {
    // The viewer starts with visible=0 and is switched on only by the last part of the text, after
    // its geometry has been tied to the controller. These paths have no Root.Applications prefix,
    // unlike those in viewer_link_text, because this text is applied among the instances.
    std::string shell =
        "visible=0;x=Keltrovacontroller.Params.params.viewer_shell_x;"
        "y=Keltrovacontroller.Params.params.viewer_shell_y;"
        "width=Keltrovacontroller.Params.params.viewer_shell_width;"
        "height=Keltrovacontroller.Params.params.viewer_shell_height;";
    // The last piece opens a Keltrova block that stays open over the statements appended next and
    // is closed by the "};" at the start of the final piece. A piece inserted between them is
    // therefore read in the scope of Keltrova. Keltrova itself is declared again although an
    // earlier text already made it, and that must not be reported.
    std::string t =
        "$push\nScheduler.percent_done=20;$pop\n"
        "$push\nKeltrova.Keltrova Keltrova;$pop\n"
        "$push\nScheduler.percent_done=40;$pop\n"
        "Keltrova{";
    t += std::string("$push\nKeltrova.") + type + " KTviewer{viewer_params{" + shell + "};};$pop\n";
    // This is read inside the Keltrova block, which has no Keltrovacontroller of its own, so the
    // name has to be found from an enclosing level. The 2D text writes 0 and the 3D text writes 1.
    t += std::string("$push\n Keltrovacontroller.Params.params.viewer3d=") + (two_d ? "0" : "1") +
         ";$pop\n";
    t += "$push\n Keltrovacontroller.Params.params.fe_anim2d_index=1;$pop\n";
    // Added for the 3D viewer only, whereas fe_anim2d_index is set for both kinds.
    if (!two_d) t += "$push\n Keltrovacontroller.Params.params.fe_anim3d_index=1;$pop\n";
    // Closes the Keltrova block first, so the path that follows is written out from Keltrova
    // again. The viewer is made visible here, when it is complete.
    t += "};"
         "$push\nScheduler.percent_done=40;$pop\n"
         "$push\nKeltrova.KTviewer.viewer_params.visible=1;$pop\n"
         "$push\nScheduler.percent_done=50;$pop\n";
    return t;
}

// Everything up to the last line is comment text for the V reader, including the Actives line that
// ends in a backslash and the comment line after it. The last line opens a push that this header
// doesn't close, so a text built on it has to end with its own $pop, as the "application file"
// entry does.
const char* const kAppFileHeader =
    "// Keltrova Application: 12.00\n"
    "// Date: 05 March 2009 14:03:22\n"
    "// DataNames: 2 sample1 sample2\n"
    "// BitField: 5\n"
    "// Methods: 2 12 12\n"
    "// Actives: 4\t FLDIsosurf FLDBounds3D FLDIsoline3D FLDExtface \\\n"
    "//\t\t\n"
    "// Comments: first try\n"
    "// End\n"
    "$push -usr\n";

// Every text, in the order of a session that uses them.
std::vector<Text> texts() {
    // The order is part of the test, because all the applied texts work on one tree. The first
    // entry creates the controller that the Controller entries need as their context, the reader
    // sample1 must exist before its filename is set, and the legacy library must be read before f1
    // is made from it. When several texts write the same value, the last one decides what the
    // apply test finds at the end, so moving an entry can change the expected values. Parse
    // entries are passed over there and have no effect on the tree.
    return {
        // start-up: the controller and its values
        {"controller", At::Inst, "Keltrova.Keltrovacontroller Keltrovacontroller;"},
        {"slave controller", At::Inst,
         "Keltrova.Keltrovacontroller Keltrovacontroller{\n   UI{\n     MethodBar{\n"
         "         visible=>0;\n     };\n   };\n   Params{\n     params{\n"
         "         kt_slave=1;\n         vis_CtlPanel=0;\n     };\n   };\n};\n"},
        {"application file name", At::Controller,
         "Params.params.load_appl_file=\"/home/kt/work/run1.kva \";"},
        {"front-end flags", At::Controller,
         "Params.params.fe_hpc+nosave=1;\nParams.params.fe_socket+nosave=0;\n"},
        {"script flags", At::Controller,
         "Params.params.startup_script+nosave=1;\n"
         "Params.params.startup_script_file+nosave = \"/home/kt/scripts/start.kvs \";\n"
         "Params.params.ScriptWin+nosave = 1;\n"},
        {"no script", At::Controller, "Params.params.startup_script+nosave=0;\n"},
        {"control panel", At::Controller,
         "Params.params.vis_CtlPanel+nosave=1;\nParams.params.fe_hpc+nosave=0;\n"},
        {"data file name", At::Controller,
         "Params.params.read_data_file=\"/home/kt/data/sample1.fld\";"},
        {"vcom text", At::Inst, "Keltrovacontroller.Params.params.viewer_shell_x=12;"},

        // network building for a data file
        {"empty application", At::Inst, "$push\nKeltrova.Keltrova Keltrova;$pop\n"},
        {"2D viewer", At::Inst, viewer_build_text("KTviewer2D", true)},
        {"viewer removed", At::Inst, "-Keltrova.KTviewer;"},
        {"3D viewer", At::Inst, viewer_build_text("KTviewer3D", false)},
        {"reader", At::Inst,
         "$push\nScheduler.percent_done=55;$pop\n$push\nKeltrova{Keltrova.KTfieldReader "
         "sample1;};$pop\n$push\nScheduler.percent_done=60;$pop\n"},
        {"reader file name", At::Inst,
         "$push\nKeltrova.sample1.filename=Keltrovacontroller.Params.params.read_data_file;"
         "$pop\n"},
        {"progress", At::Inst, "$push\nScheduler.percent_done=95;$pop\n"},
        {"method modules", At::Inst,
         "$push\nScheduler.percent_done=70;\n$pop\n"
         "Keltrovacontroller{ macro sample1 {\n"
         "Keltrova.ucd_cmdtools.UCDIsosurf UCDIsosurf;\n"
         "$push\nScheduler.percent_done=50;$pop\n"
         "Keltrova.ucd_cmdtools.UCDCellToNode3D UCDCellToNode3D;\n"
         "$push\nScheduler.percent_done=51;$pop\n"
         "};};"},
        {"first module on", At::Inst,
         "$push\nScheduler.percent_done=75;\n$pop\n"
         "$push\nKeltrovacontroller.sample1.UCDIsosurf.do=1;\n$pop\n"
         "$push\nScheduler.percent_done=80;\n$pop\n"},
        {"modules restored", At::Inst,
         "$push\nScheduler.percent_done=70;\n$pop\n"
         "Keltrovacontroller{ macro sample1 {\n"
         "Keltrova.ucd_cmdtools.UCDIsosurf UCDIsosurf{do=1;};\n"
         "Keltrova.ucd_cmdtools.UCDCellToNode3D UCDCellToNode3D{do=0;};\n"
         "};};\n"
         "$push\nScheduler.percent_done=88;\n$pop\n"},
        {"switch object", At::Inst,
         "$push\nKeltrovacontroller.sample1 {\nKeltrova.KTWriteScriptMethod WSmethod {\n"
         "group ON_OFF {\nint+nres UCDIsosurf => <-.<-.UCDIsosurf.do;\n"
         "int+nres UCDCellToNode3D => <-.<-.UCDCellToNode3D.do;\n};\n};\n}; $pop\n"},
        {"method bar", At::Inst,
         "$push\nKeltrovacontroller.UI.MethodBar.height=150;\n$pop\n"
         "$push\nKeltrovacontroller.UI.SubVizToolbar.visible=1;\n$pop\n"},
        {"geometry data", At::Inst,
         "$push\n$link Keltrova.KTviewer.objs_in Keltrova.sample1.obj\n$pop\n"
         "Keltrovacontroller{macro geom1;};\n$push\nScheduler.percent_done=80;\n$pop\n"},
        {"data type detail", At::Inst, "Keltrova.sample1.Params.data_type_detail=12;"},

        // template adjustments around an application file load
        {"old downsize on", At::Templ, downsize_text("1")},
        {"old downsize off", At::Templ, downsize_text("")},
        {"viewer geometry linked", At::Templ, viewer_link_text()},
        {"viewer geometry printed", At::Templ,
         "$int Keltrova.viewers.KTviewer2D.viewer_params.x\n"
         " $int Keltrova.viewers.KTviewer2D.viewer_params.y\n"
         " $int Keltrova.viewers.KTviewer3D.viewer_params.width\n"
         " $int Keltrova.viewers.KTviewer3D.viewer_params.height\n"},

        // files: visualisation parameters (with the reader's name defined) and the trailer
        {"visualisation parameters", At::Inst,
         "// Keltrova_VizParam:     12.0\n// Date: 05 March 2009 14:03:22\n"
         "// DataNames: 1 sample1\n// BitField: -1\n// Methods: 1 12\n"
         "// Actives: 0\t\n// Comments:  \n// End\n$push -usr\n"
         "Keltrova{\nFEKT_READER_RESTORE_NAME{\n   Params{filename = \"/data/b.fld\";};\n\n};\n"
         "KTviewer{\n   viewer_params{auto_norm = 1; width = 500;};\n\n};\n\n};\n"
         "Keltrova.KTviewer.viewer_params.auto_norm = 0;// Auto Normalize Off\n$pop\n"},

        // the error display
        {"error list cleared", At::Errdisp, "error_codes =>;"},
        {"error message", At::Errdisp, error_message_two()},
        {"error message with reader details", At::Errdisp, error_message_detail()},

        // environment values
        {"environment value", At::Center, "x =12.500000;\n"},
        {"environment value unset", At::Center, "y =;\n"},

        // objects declared by modules
        {"netCDF root", At::Module, "group+write net_cdf_out;"},
        {"netCDF root with classes", At::Module,
         "Keltrova.KTview+Keltrova.KTreader+write net_cdf_merged;"},
        {"placeholder removed", At::Module, "-out_2;\n"},
        {"recorder methods", At::Recorder,
         "KTWriteScriptUpdate+nosave+notify_val KTWriteScriptUpdate;\n"},
        {"key frame method", At::Recorder,
         "omethod+nosave+notify_val KTWriteKeyframeUpdateFucn(.script_params.keyframe) "
         "=\"KTWriteKeyframeUpdate\";"},
        {"recorded script", At::Inst,
         "//#KTscript intermediate file\n"
         "// KTMETHOD \n$push\n// int\nRoot.Applications.rec.count = 3;\n$pop\n"
         "// set values \n$push\n"
         "// double\nRoot.Applications.rec.level = 0.25;\n"
         "// string\nRoot.Applications.rec.name =  \"first\";\n;\n"
         "// string\nRoot.Applications.rec.labels = { \"a\", \"b\"};\n"
         "// string\nRoot.Applications.rec.one = { \"only\"};\n"
         "// string\nRoot.Applications.rec.none;\n"
         "$pop\n"},
        {"reader parameters, extract", At::Xml,
         "long  min<user_name=\"crop_min\">[3] = {0,0,0};\n"
         "long  max<user_name=\"crop_max\">[3] = {49,39,1};\n"},
        {"reader parameters, crop", At::Xml,
         "float  crop_min<user_name=\"min\">[3] = {-1.000000,0.000000,0.500000};\n"
         "float  crop_max<user_name=\"max\">[3] = {101.000000,1.000000,2.000000};\n"},
        {"reader parameters, sampling", At::Xml,
         "int factor<user_name=\"factor\">[3] = {30,30,34};\n"
         "float global_min<user_name=\"global_min\">[3] = {-1.000000,-1.000000,-1.000000};\n"
         "float global_max<user_name=\"global_max\">[3] = "
         "{101.000000,101.000000,101.000000};\n"},
        {"reader parameters again", At::Xml,
         "int factor<user_name=\"factor\">[3] = {8,2,1};\n"
         "float  crop_min<user_name=\"min\">[3] = {-5.000000,0.000000,0.500000};\n"},

        // front end: method macro, links, application file
        {"front-end method macro", At::Inst,
         "$push\nKeltrovacontroller{\n   macro hydro{\n"
         "      Keltrova.field_cmdtools.FEFLDIsosurf FEFLDIsosurf{ do=1; exec{ relative => "
         "Keltrova;};};\n"
         "      Keltrova.field_cmdtools.FEFLDMarker FEFLDMarker{ exec{ relative => Keltrova;};};\n"
         "      Keltrova.field_cmdtools.FEEXTFLDScatUni3D FLDScatUni3D{ do=1;exec{ relative => "
         "Keltrova;};};\n"
         "      Keltrova.field_cmdtools.FLDIsosurf_ScatUni3D FLDIsosurf_ScatUni3D{ exec{ "
         "relative+nres => Keltrova.FLDScatUni3D;};};\n"
         "   };\n};\n$pop\n$push\nKeltrovacontroller.hydro.FEFLDIsosurf.do=1;\n$pop\n"},
        {"front-end macro without control", At::Inst,
         "$push\n   macro Reader{\n"
         "      Keltrova.field_cmdtools.FEFLDMarker FEFLDMarker{ exec{ relative => Keltrova;};};\n"
         "   };\n$pop\n$push\nReader.FEFLDMarker.do=1;\n$pop\n"},
        {"front-end data linked", At::Inst,
         "$push\n$link Keltrova.KTviewer.objs_in Keltrova.sample1.obj\n$pop\n"},
        {"front-end application file", At::Inst,
         "// KeltrovaFE Application:     12.0\n// Date: 05 March 2009 14:03:22\n"
         "// DataNames: 1 sample1\n// BitField: -1\n// Methods: 1 3\n"
         "// Actives: 2\t iso#1 cut#2\n// Comments:  \n// End\n$push -usr\n"
         "Keltrova{\nFEKT_READER_RESTORE_NAME{\n   Params{data_type_detail = 3;};\n\n};\n"
         "KTviewer{\n   viewer_params{x = 33;};\n\n};\n\n};\n"
         "Keltrova.KTviewer.viewer_params.auto_norm = 0;// Auto Normalize Off\n$pop\n"},

        // the journal and command chunks
        {"journal", At::Inst,
         "$push -usr\n"
         "Keltrova.ucd_cmdtools.UCDIsosurf iso#1;\n"
         "Keltrova {\n   int count;\n};\n"
         "Keltrova {\n   string note;\n};\n"
         "Keltrova.count = 5;\n"
         "Keltrova.note = \"say \\\"hi\\\" C:\\\\x\";\n"
         "Keltrova.KTviewer.viewer_params<NEvisible=1>;\n"
         "$set_obj_name iso#1 iso_main\n"
         "Keltrova {\n   Keltrova.ucd_cmdtools.UCDIsosurf iso#2;\n};\n"
         "$add_obj_ref Keltrova.KTviewer.objs_in Keltrova.iso#2\n"
         "$insert_link Keltrova.KTviewer.objs_in 0 iso_main\n"
         "$insert_obj_ref Keltrova.KTviewer.objs_in -666 Keltrova.sample1\n"
         "$del_elem_ref Keltrova.KTviewer.objs_in Keltrova.iso#2\n"
         "-Keltrova.iso#2;\n"
         "$pop\n"},
        {"command chunk with a push", At::Inst,
         "$push\nKeltrovacontroller.UI.MethodBar.height=103;"},
        {"command chunk with a pop", At::Inst,
         "\n$pop\nKeltrovacontroller.UI.MethodBar.height=103;"},

        // the legacy user-interface library
        {"legacy macros", At::Templ,
         "library+buffered ACU_Filters {\n\n"
         "//\n// ACU_my_filter\n//\nmacro ACU_my_filter {\n"
         "   ilink input0;\n"
         "\n   Filters.my_filter my_filter {\n      in_field => input0;\n   };\n"
         "\n   UImod_panel UIpanel {\n     parent<NEportLevels={3,0}>;\n"
         "     title = \"my_filter\";\n     message = \"Select my_filter control panel.\";\n"
         "     rowColumnBehavior = 1;\n   };\n"
         "\n   Controls.UIslider level  {\n      parent => UIpanel;\n      title = \"level\";\n"
         "      value => my_filter.level;\n      mode = 1;\n"
         "      min => my_filter.level_min;\n      max => my_filter.level_max;\n   };\n"
         "\n   Controls.UIfield count  {\n      parent => UIpanel;\n"
         "      value => my_filter.count;\n      mode = 1;\n"
         "     min => my_filter.count_min;\n     max => my_filter.count_max;\n   };\n"
         "\n   UIsliderUnbnd scale  {\n      UIparent => UIpanel;\n      stitle = \"scale\";\n"
         "      sval => my_filter.scale;\n      smin => my_filter.scale_min;\n"
         "      smax => my_filter.scale_max;\n   };\n"
         "\n   Controls.UItoggle flag  {\n      parent => UIpanel;\n      label = \"flag\";\n"
         "      set => my_filter.flag;\n   };\n"
         "\n   Controls.UIbutton go  {\n      parent => UIpanel;\n      label = \"go\";\n   };\n"
         "\n   Controls.UIlabel note  {\n      parent => UIpanel;\n"
         "      label => my_filter.note;\n   };\n"
         "\n   Dialogs.UIfileSB file  {\n      parent => UIpanel;\n"
         "      visible => UIpanel.visible;\n      title = \"file\";\n"
         "      &filename => my_filter.file;\n   };\n"
         "\n   UIoption Linear {\n      label=\"Linear\";\n   };\n"
         "\n   UIoption Log_scale {\n      label=\"Log-scale\";\n   };\n"
         "\n   Controls.UIradioBox mode  {\n      parent => UIpanel;\n      label = \"mode\";\n"
         "      cmdList => {Linear, Log_scale};\n      selectedItem => my_filter.mode;\n   };\n"
         "\n   Controls.UIslider my_filter_ {\n      parent => UIpanel;\n"
         "      title = \"my_filter\";\n      value => my_filter.my_filter;\n   };\n"
         "\n   olink output0=>my_filter.out_field;\n"
         "};         // end of ACU_my_filter definition\n\n"
         "\n};\n"},
        {"legacy macro instance", At::Inst, "ACU_Filters.ACU_my_filter f1;"},

        // texts read by the parser alone: the objects they name are not in the fixture
        {"application file", At::Parse,
         std::string(kAppFileHeader) +
             "Keltrova.Keltrova Keltrova {\n"
             "   Keltrova.ucd_networks.UCDContour3D UCDContour3D<NEvisible=1> {\n"
             "      Params {\n         level = 0.5;\n      };\n   };\n"
             "   KTviewer {\n      objs => {KTviewerEditors.label_objs,<-.UCDContour3D.obj_out};\n"
             "   };\n};\n"
             "Keltrova.KTviewer.viewer_params.auto_norm = 0;// Auto Normalize Off\n$pop\n"},
        {"journal of a save", At::Parse, "$save Keltrova > /home/kt/work/run1.kva\n"},
        {"visualisation parameters with a method module", At::Parse,
         "$push -usr\nKeltrova{\nFEKT_READER_RESTORE_NAME{\n   Params{filename = \"a\";};\n\n"
         "};\nFLDIsosurf{\n   Params{level = 0.5;};\n   DataObject{visible = 1;};\n\n};\n"
         "KTviewer3D{\n   viewer_params{x = 10;};\n\n};\n\n};\n$pop\n"},
        {"empty visualisation parameters", At::Parse, "Keltrova{\n\n};\n"},
        {"viewer geometry unlinked", At::Parse,
         "Keltrova.viewers.KTviewer2D.viewer_params{x=;y=;width=;height=;}; "
         "Keltrova.viewers.KTviewer3D.viewer_params{x=;y=;width=;height=;};"},
        {"modules switched off", At::Parse,
         "$push\nKeltrovacontroller{ sample1 {\nUCDIsosurf.do=0;\nUCDCellToNode3D.do=0;\n};};\n"
         "$pop\n$push\nScheduler.percent_done=88;\n$pop\n"},
        {"environment values", At::Parse, "level =0.5;\nborder =5;\nz =;\n"},
        {"expression modules", At::Parse,
         "out_nd.node_data[0].values => "
         "cache(in1.node_data[0].values*2+in2.node_data[0].values);\n"
         "x_coord => cache(in2.coordinates.values[][1]);\n"
         "out_data[0].cell_data[0].values => cache(in1.cell_set[0].cell_data[0].values);\n"
         "z_coord => cache();\n"},
        {"front-end creation", At::Parse,
         "Keltrova.field_networks.FEFLTFLDExtractScat FEFLTFLDExtractScat{fld_in=> "
         "<-.READ1.field;info_params=> <-.READ1.info_params; };\n"
         "Keltrova.field_cmdtools.FLDOrthoslice FLDOrthoslice2{ Params=> "
         "<-.FLDOrthoslice.Params2;};\n-FLDOrthoslice2;\n"},
        {"front-end receivers", At::Parse,
         "out2D_link=>.out2D;\nout2D_link_2=>.dummy;\noutSample_2=> .dummy;\ndims =>;\n"
         "outSample={.data_unif_2};\n"},
        {"legends", At::Parse,
         "all_objs => .legend_objs.legend_in;\nobjs_out =>;\n"
         "objs_out => {.legend_objs[2].legend_in , .legend_objs[0].legend_in};\n"},
        {"journal values", At::Parse,
         "Keltrova.x.nnodes = -9223372036854775808;\nKeltrova.x.value = 0.1;\n"
         "Keltrova.x.big = 1e+20;\nKeltrova.x.dims = {4,4,2};\nKeltrova.x.ref = <-.a.b;\n"
         "Keltrova.x = ;\n$push\n$pop\n"},
        {"user-interface width", At::Parse, "width => UIshell.clientWidth <+> (-2 * .x);"},
        {"command list", At::Parse, "cmdList => {a, b};\nvalue => M.P;\nparent => UIpanel;"},
    };
}

// Runs the entire list through the parser without a tree, including the entries marked Parse. A
// failure here points to the syntax; if this test passes and the apply test fails, look at name
// lookup or at the effects of the statements.
TEST(ParseTexts, EveryQuotedTextReadsWithoutAReport) {
    // The restored files use this name where the reader's name belongs. The apply test registers
    // the same pair with OMadd_define, and the two should be kept equal so that both tests read
    // the same statements.
    const kt_v::Defines defines = {{"FEKT_READER_RESTORE_NAME", "sample1"}};
    for (const Text& t : texts()) {
        SCOPED_TRACE(t.label);
        parse_test::Parsed p = parse_test::parse_text(t.text, &defines);
        EXPECT_EQ(p.errors, std::vector<std::string>{});
        // Guards against a false pass: a parser that dropped a text without a word would also
        // return an empty error list.
        EXPECT_FALSE(p.stmts.empty());
    }
}

// Provides the surroundings the texts expect: a Scheduler at the root, a template library with the
// types they instantiate, and the instances that serve as contexts. The controller and the
// application are deliberately absent from the instances, as the texts create them.
class ParseTextsApply : public parse_test::TreeTest {
  protected:
    // The base fixture is set up first, since the build calls work on its tree. Everything the
    // texts refer to but don't create themselves has to be in place before the first one is
    // applied.
    void SetUp() override {
        TreeTest::SetUp();
        // Scheduler sits at the root, not among the instances, yet the texts write plain
        // "Scheduler.percent_done" from the instance level. They depend on the lookup going
        // outwards until it finds the name.
        build("group Scheduler { int percent_done; };", OMroot_obj);
        build(kTemplates, OMtempl_obj);
        build(kInstances);
    }

    // Looks the object up on each call and keeps nothing, because the tree changes from text to
    // text. The Parse case and any value outside the enumeration end at the null object after the
    // switch. There is no default label, so a compiler that checks enumeration switches can warn
    // when a new enumerator is left out.
    OMobj_id context(At at) {
        switch (at) {
            case At::Inst:
                return OMinst_obj;
            case At::Templ:
                return OMtempl_obj;
            case At::Controller:
                // This object isn't built by SetUp. It exists only after the first entry of the
                // list has been applied, so no Controller entry may come before that one.
                return obj("Keltrovacontroller");
            case At::Errdisp:
                return obj("errdisp");
            case At::Center:
                return obj("center");
            case At::Module:
                return obj("module");
            case At::Recorder:
                return obj("rec");
            case At::Xml:
                return obj("xml");
            case At::Parse:
                break;
        }
        return OMnull_obj;
    }

    // Declares the types and members that the texts name, with types placed before the
    // declarations that use them: KTview before the viewers, tool before the command groups.
    // Several starting values matter to the final checks. MethodBar.visible starts at 1 so that
    // the change to 0 shows, and the shell values 10, 20, 640 and 480 feed the linked viewer
    // geometry. The viewers appear twice because the build text takes its type from the library
    // itself, while the geometry texts address the copies in the viewers group.
    static constexpr const char* kTemplates =
        "library Keltrova {\n"
        "   group Keltrovacontroller {\n"
        "      group UI {\n"
        "         group MethodBar { int visible = 1; int height; };\n"
        "         group SubVizToolbar { int visible = 0; };\n"
        "      };\n"
        "      group Params { group params {\n"
        "         string load_appl_file; string read_data_file; int fe_hpc; int fe_socket;\n"
        "         int startup_script; string startup_script_file; int ScriptWin;\n"
        "         int vis_CtlPanel; int kt_slave; int viewer_shell_x = 10;\n"
        "         int viewer_shell_y = 20; int viewer_shell_width = 640;\n"
        "         int viewer_shell_height = 480; int viewer3d; int fe_anim2d_index;\n"
        "         int fe_anim3d_index;\n"
        "      }; };\n"
        "   };\n"
        "   group Keltrova;\n"
        "   group KTview {\n"
        "      group viewer_params { int visible; int x; int y; int width; int height;\n"
        "                            int auto_norm; };\n"
        "      group &objs_in[];\n"
        "   };\n"
        "   KTview KTviewer2D; KTview KTviewer3D;\n"
        "   group viewers { KTview KTviewer2D; KTview KTviewer3D; };\n"
        "   group KTreader { string filename; group obj;\n"
        "                    group Params { string filename; int data_type_detail; }; };\n"
        "   KTreader KTfieldReader;\n"
        "   group tool { int do; group exec { group &relative; };\n"
        "      group Params { double level = 0.5; group downsize_params { int downsize; }; };\n"
        "   };\n"
        "   group ucd_cmdtools { tool UCDIsosurf; tool UCDCellToNode3D; };\n"
        "   group field_cmdtools { tool FEFLDIsosurf; tool FEFLDMarker; tool FEEXTFLDScatUni3D;\n"
        "                          tool FLDIsosurf_ScatUni3D; };\n"
        "   group field_networks { tool FLDContour2D; tool FLDContour3D; tool FLDIsoline2D;\n"
        "                          tool FLDIsoline3D; tool FLDIsosurf; };\n"
        "   group KTWriteScriptMethod { group ON_OFF; };\n"
        "};\n"
        "omethod KTWriteScriptUpdate = \"KTWriteScriptUpdate\";\n"
        "group Filters { group my_filter { group &in_field; group &out_field; double level;\n"
        "   double level_min; double level_max; int count; int count_min; int count_max;\n"
        "   double scale; double scale_min; double scale_max; int flag; string note;\n"
        "   string file; int mode; double my_filter; }; };\n"
        "group UImod_panel { group parent; string title; string message;\n"
        "                    int rowColumnBehavior; int visible = 1; };\n"
        "group Controls {\n"
        "   group UIslider { group &parent; string title; double value; int mode;\n"
        "                    double min; double max; };\n"
        "   group UIfield { group &parent; double value; int mode; double min; double max; };\n"
        "   group UItoggle { group &parent; string label; int set; };\n"
        "   group UIbutton { group &parent; string label; };\n"
        "   group UIlabel { group &parent; string label; };\n"
        "   group UIradioBox { group &parent; string label; group &cmdList[];\n"
        "                      int selectedItem; };\n"
        "};\n"
        "group UIsliderUnbnd { group &UIparent; string stitle; double sval; double smin;\n"
        "                      double smax; };\n"
        "group Dialogs { group UIfileSB { group &parent; int visible; string title;\n"
        "                                 string &filename; }; };\n"
        "group UIoption { string label; };\n";

    // Holds the context objects for the error display, environment, module, recorder and reader
    // parameter texts. The value 1 on center.y is there to be cleared by "y =;", and module.out_2
    // is there to be deleted while out_1 stays. The group xml starts empty because its texts
    // declare their own members.
    static constexpr const char* kInstances =
        "group errdisp { int error_code; int error_codes[]; string error_msg; };\n"
        "group center { double x; double y = 1; double z; };\n"
        "group module { group out_1; group out_2; };\n"
        "group rec { int count; double level; string name; string labels[]; string one[];\n"
        "            string none[]; group script_params { int keyframe; }; };\n"
        "group xml;\n";
};

// Applies the texts one after another to a single tree and checks the state only when all are
// done. Each expected value is thus the result of the last text that touched it, and a failure in
// the second half may stem from an entry far up the list; the checks inside the loop help to find
// which one.
TEST_F(ParseTextsApply, QuotedTextsApplyInSessionOrder) {
    // Must precede the loop: the visualisation parameters and the front-end application file open
    // a block under this name, and their values are expected in Keltrova.sample1.
    ASSERT_EQ(OMadd_define("FEKT_READER_RESTORE_NAME", "sample1"), 1);
    for (const Text& t : texts()) {
        if (t.at == At::Parse) continue;
        SCOPED_TRACE(t.label);
        // Taken afresh for each text, since an earlier text may just have created the object. A
        // null context ends the test at once, as the later entries build on the earlier ones.
        OMobj_id ctx = context(t.at);
        ASSERT_FALSE(OMis_null_obj(ctx));
        // A return of 1 is expected for the two command chunks as well, even though each of them
        // leaves a report.
        EXPECT_EQ(OMparse_buffer(ctx, t.text.c_str(), 0), 1);
        // Called once per text so that a report is charged to the text that caused it. This relies
        // on reports() handing back only what has arrived since the previous call; otherwise the
        // reports of the command chunks would also show up under the entries that follow.
        std::vector<std::string> got = reports();
        // Command chunks leave a push open or pop without one; both are told.
        if (t.label == std::string("command chunk with a push") ||
            t.label == std::string("command chunk with a pop")) {
            // Exactly one report is expected from each chunk. The pop chunk comes directly after
            // the one that leaves its push open and still has to report, so an open push must not
            // carry over from one buffer to the next.
            EXPECT_EQ(got.size(), 1u);
            continue;
        }
        EXPECT_EQ(got, std::vector<std::string>{});
    }

    // start-up values
    EXPECT_EQ(ival("Keltrovacontroller.UI.MethodBar.visible"), 0);
    // The template gives kt_slave no value, so the 1 shows that the second declaration of the
    // controller was merged into the existing object.
    EXPECT_EQ(ival("Keltrovacontroller.Params.params.kt_slave"), 1);
    // The front-end flags set this to 1 and the control panel text later sets it back to 0.
    EXPECT_EQ(ival("Keltrovacontroller.Params.params.fe_hpc"), 0);
    // The attribute is written on an assignment, "fe_hpc+nosave=1", not on a declaration, and must
    // still end up on the existing object.
    EXPECT_TRUE(OMget_obj_atts(obj("Keltrovacontroller.Params.params.fe_hpc"), OM_atts_nosave));
    // The blank before the closing quote belongs to the value: the composed text has one there and
    // the reader must not trim it. The later "no script" text clears only the startup_script flag,
    // so the file name is still present.
    EXPECT_EQ(sval("Keltrovacontroller.Params.params.startup_script_file"),
              "/home/kt/scripts/start.kvs ");
    // the network: the viewer follows the controller's shell values, the reader its file
    EXPECT_EQ(ival("Keltrova.KTviewer.viewer_params.y"), 20);
    // Built with 0 and raised to 1 by the end of the same text.
    EXPECT_EQ(ival("Keltrova.KTviewer.viewer_params.visible"), 1);
    EXPECT_EQ(ival("Keltrovacontroller.Params.params.viewer3d"), 1);
    // The reader's filename refers to read_data_file in the controller, so this shows the value
    // arriving through that reference. Params.filename is a separate member and is checked further
    // down.
    EXPECT_EQ(sval("Keltrova.sample1.filename"), "/home/kt/data/sample1.fld");
    // Set to 12 by a direct assignment, then replaced by 3 from the front-end application file,
    // which reaches the reader through the define.
    EXPECT_EQ(ival("Keltrova.sample1.Params.data_type_detail"), 3);
    EXPECT_EQ(ival("Keltrovacontroller.sample1.UCDIsosurf.do"), 1);
    // The value comes from the "modules restored" text, which declares both modules a second time
    // with new values. The text that switches both modules off is a Parse entry and doesn't count
    // here.
    EXPECT_EQ(ival("Keltrovacontroller.sample1.UCDCellToNode3D.do"), 0);
    // Changes the source after all the texts to show that the ON_OFF member is a live reference,
    // not a copy of the 0 it had before. Its two "<-" steps climb out of ON_OFF and WSmethod to
    // sample1, where the module is found.
    build("Keltrovacontroller.sample1.UCDCellToNode3D.do = 1;");
    EXPECT_EQ(ival("Keltrovacontroller.sample1.WSmethod.ON_OFF.UCDCellToNode3D"), 1);
    // The method bar text sets 150 and both command chunks then assign 103, so a chunk whose push
    // and pop don't match must still have its assignment carried out.
    EXPECT_EQ(ival("Keltrovacontroller.UI.MethodBar.height"), 103);
    // The value moves down as well as up during the session. "Modules restored" leaves 88 and
    // "geometry data", the last applied text to write it, leaves 80. It is read from the root
    // because that is where SetUp built Scheduler.
    EXPECT_EQ(ival("Scheduler.percent_done", OMroot_obj), 80);
    // the visualisation parameters went to the reader named by the define, and to the viewer
    EXPECT_EQ(sval("Keltrova.sample1.Params.filename"), "/data/b.fld");
    // A plain value from the file replaces the reference to viewer_shell_width, which would have
    // given 640.
    EXPECT_EQ(ival("Keltrova.KTviewer.viewer_params.width"), 500);
    // The file sets 1 inside the block and 0 in a statement after it. The later statement wins,
    // and the comment that follows it on the same line must not disturb it.
    EXPECT_EQ(ival("Keltrova.KTviewer.viewer_params.auto_norm"), 0);
    // templates: downsize set and cleared again, viewer geometry linked to the controller
    EXPECT_EQ(
        ival("Keltrova.field_networks.FLDIsosurf.Params.downsize_params.downsize", OMtempl_obj),
        std::nullopt);
    // The output of the four $int commands, in the order of the text. The shell x was changed from
    // 10 to 12 by the "vcom text" entry, y is still 20, the 3D width is 640 - 10 = 630 and the
    // height is 480. The printing happened inside the loop, so the width change below doesn't
    // affect it.
    EXPECT_EQ(printed(), "12\n20\n630\n480\n");
    // With 700 as the new shell width the 3D template must give 700 - 10 = 690, which a value
    // computed once at link time would not.
    build("Keltrovacontroller.Params.params.viewer_shell_width = 700;");
    EXPECT_EQ(ival("Keltrova.viewers.KTviewer3D.viewer_params.width", OMtempl_obj), 690);
    // error display, environment values, module objects
    EXPECT_EQ(sval("errdisp.error_msg"),
              "    -1:KTERR_CANT_OPEN\n100001:KTERR_FLD_HEADER_UNKNOWN_KEYWORD_STR\n"
              "KTERR_FLD_HEADER_UNKNOWN_KEYWORD_LINE_STR:12\n"
              "KTERR_FLD_HEADER_UNKNOWN_KEYWORD_WORD_STR:badkey\n");
    EXPECT_EQ(rval("center.x"), 12.5);
    // It started at 1, so having no value now proves that "y =;" cleared it and didn't leave the
    // old number in place.
    EXPECT_EQ(rval("center.y"), std::nullopt);
    EXPECT_TRUE(OMget_obj_atts(obj("module.net_cdf_out"), OM_atts_write));
    // The object is declared from two classes joined by a plus sign. The member filename comes
    // from KTreader, the second of them, so finding it shows that the merge went beyond the first
    // class.
    EXPECT_TRUE(exists("module.net_cdf_merged.filename"));
    EXPECT_TRUE(exists("module.out_1"));
    // Checked together with out_1 above to show that the deletion took the named object and left
    // its neighbour alone.
    EXPECT_FALSE(exists("module.out_2"));
    // The method is declared with one argument in parentheses, .script_params.keyframe, and that
    // argument has to be kept with the declaration.
    EXPECT_EQ(OMget_decl_args(obj("rec.KTWriteKeyframeUpdateFucn")).size(), 1u);
    EXPECT_EQ(ival("rec.count"), 3);
    EXPECT_EQ(sval("rec.name"), "first");
    // reader parameters: declared again, they keep the last values
    EXPECT_EQ(ivals("xml.min"), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(ivals("xml.max"), (std::vector<int>{49, 39, 1}));
    // Declared first with {30,30,34} and later again with {8,2,1}. The second declaration is
    // accepted without a report and its values replace the first.
    EXPECT_EQ(ivals("xml.factor"), (std::vector<int>{8, 2, 1}));
    EXPECT_EQ(rval("xml.crop_min[0]"), std::nullopt);  // an array, not an element object
    // front end
    EXPECT_EQ(ival("Keltrovacontroller.hydro.FEFLDIsosurf.do"), 1);
    // The instance name differs from its type, FEEXTFLDScatUni3D. Its do=1 stands only inside the
    // declaration, whereas FEFLDIsosurf is also switched on by a separate statement.
    EXPECT_EQ(ival("Keltrovacontroller.hydro.FLDScatUni3D.do"), 1);
    // Without a controller block around it, the macro Reader lands directly at the instance level.
    EXPECT_EQ(ival("Reader.FEFLDMarker.do"), 1);
    // The front-end application file overrides the link to the shell x, which stood at 12.
    EXPECT_EQ(ival("Keltrova.KTviewer.viewer_params.x"), 33);
    // the journal: iso#1 renamed; list edits in order
    EXPECT_TRUE(exists("iso_main"));
    // The journal creates this object, adds it to the viewer's list, takes it out again and then
    // deletes it.
    EXPECT_FALSE(exists("Keltrova.iso#2"));
    EXPECT_EQ(ival("Keltrova.count"), 5);
    // Checks the escapes: in the V text each quote and the backslash are preceded by a backslash,
    // and the stored string has those removed.
    EXPECT_EQ(sval("Keltrova.note"), "say \"hi\" C:\\x");
    // Two $link texts each add obj, and the repeated entry is kept. The journal then appends
    // iso#2, inserts iso_main at index 0, inserts sample1 with index -666, which must land behind
    // both obj entries, and removes iso#2 again.
    EXPECT_THAT(refs("Keltrova.KTviewer.objs_in"),
                ElementsAre("iso_main", "obj", "obj", "sample1"));
    // the legacy macro works as a template
    EXPECT_EQ(sval("f1.UIpanel.title"), "my_filter");
    // Written to the filter inside f1, so the slider value that follows must refer to the
    // instance's own my_filter and not to the one in the library macro.
    build("f1.my_filter.level = 0.75;");
    EXPECT_EQ(rval("f1.level.value"), 0.75);
}

}  // namespace
