// The colour-bar example: starts the runtime as the keltrova program does (every entry point
// registered, the object definitions loaded), reads a V text that builds a datamap, a colour
// legend of it and a colour module, writes the legend's image as a picture file and prints the
// colours of the module's values.
//
//    kt_colour_bar [V text [image file]]      (examples/colour_bar.v and colour_bar.png)
//
// The legend is the object "legend" (its image field "out"), the colour module "colours"
// ("values" and "colors"). The image's node row 0 is drawn at the bottom. Exit status 0, or 1
// when any error was reported on standard error (also one that a module reported while the
// text was applied); also 1, with a usage line, for more than two arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/arr_block.h"
#include "platform/base/dtype.h"
#include "platform/base/err.h"
#include "platform/file/image.h"
#include "platform/fld/fld.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/app/keltrova_app.h"

namespace {

constexpr const char* kProgram = "kt_colour_bar";

int fail(const std::string& text) {
    ERRerror(kProgram, 0, ERR_ERROR, text.c_str());
    return 1;
}

int write_legend(OMobj_id legend, const char* file) {
    const OMobj_id out = OMfind_str_subobj(legend, "out", 0);
    ArrBlock<int64_t> dims;
    int ndim = 0;
    if (FLDget_dims(out, dims.out(), &ndim) != 1 || ndim != 2 || !dims)
        return fail("the legend has no image");
    ArrBlock<unsigned char> argb;
    int type = DTYPE_BYTE;
    int64_t size = 0;
    if (FLDget_node_data(out, 0, &type, argb.out(), &size, OM_GET_ARRAY_RD) != 1 || !argb ||
        type != DTYPE_BYTE || size != 4 * dims[0] * dims[1])
        return fail("the legend's image has no pixels");
    const int wh[2] = {static_cast<int>(dims[0]), static_cast<int>(dims[1])};
    if (UTILwrite_image(wh, argb.get(), file, 1) != 1) return 1;
    std::printf("%s: %d x %d pixels\n", file, wh[0], wh[1]);
    return 0;
}

int print_colours(OMobj_id colours) {
    const kt::om::Params p(colours);
    const ArrBlock<const float> values = p.get_array<float>("values");
    const ArrBlock<const float> rgb = p.get_array<float>("colors");
    if (!values || !rgb || rgb.size() < 3 * values.size())
        return fail("the colour module has no colours");
    for (int64_t i = 0; i < values.size(); ++i) {
        const float* c = rgb.get() + 3 * i;
        std::printf("%7.2f -> red %.3f green %.3f blue %.3f\n", values[i], c[0], c[1], c[2]);
    }
    return 0;
}

// A step that failed and has already said why needs no second line for the same cause.
int fail_unless_told(long errors_before, const std::string& text) {
    return ERRerror_count() > errors_before ? 1 : fail(text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3) {
        std::fprintf(stderr, "usage: %s [V text [image file]]\n", kProgram);
        return 1;
    }
    const char* text = argc > 1 ? argv[1] : "examples/colour_bar.v";
    const char* image = argc > 2 ? argv[2] : "colour_bar.png";
    ERRset_report_lines(kProgram);
    CKeltrovaApp app;
    KTparse_command_line(app, std::vector<std::string>{"-offscreen"});
    long errors = ERRerror_count();
    if (KTom_init(app) != 1) return fail_unless_told(errors, "the runtime did not start");
    errors = ERRerror_count();
    if (OMopen_file(OMinst_obj, text, 0) != 1)
        return fail_unless_told(errors, std::string("cannot apply ") + text);
    const OMobj_id legend = OMfind_str_subobj(OMinst_obj, "legend", 0);
    const OMobj_id colours = OMfind_str_subobj(OMinst_obj, "colours", 0);
    if (OMis_null_obj(legend) || OMis_null_obj(colours))
        return fail(std::string(text) + " makes no \"legend\" or no \"colours\"");
    const int status = write_legend(legend, image) | print_colours(colours);
    // A module that failed while the text was applied has reported it; what it left behind
    // may still have made a picture, but the run did not do what was asked.
    return status != 0 || ERRerror_count() > 0 ? 1 : 0;
}
