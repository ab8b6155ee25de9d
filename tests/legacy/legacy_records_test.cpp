// The runtime's halves of the legacy records: fields and colormaps held by parameters, parsed
// from and printed to their text forms, handed to compute calls; edit lists through ports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/geom/geom_edit.h"
#include "src/geom/ziv_colormap.h"
#include "src/geom/ziv_field.h"
#include "src/legacy/ac_elems.h"
#include "src/legacy/cli.h"
#include "src/legacy/ziv_module.h"
#include "tests/support/test_support.h"

namespace {

// The module both parameter tests use. They reach its parameters by index, 0 for the field and 1
// and 2 for the colormaps, so the order of these calls matters. A value of 0 is a null record.
ZIVmodule* records_module() {
    return ACdescribe_module([](ZIVmodule*) {
        ZIVset_module_name("records", MODULE_FILTER);
        ZIVadd_parameter("f", "field", 0, 0, 0);
        ZIVadd_parameter("c", "colormap", 0, 0, 0);
        ZIVadd_parameter("d", "colormap", 0, 0, 0);
        ZIVcreate_input_port("in", "field 1D scalar float", 0);
        ZIVcreate_output_port("out", "field 1D scalar float");
        return ZIVinitialize_output(0, 0);
    });
}

TEST(LegacyRecords, FieldParametersParseTheirTextAndKeepAReference) {
    ZIVmodule* m = records_module();
    ZIVparameter* f = &m->parameters[0];
    ZIVdata_type* t = f->type.type;
    // The parameter is already null, so the text changes nothing and the result is 2, not 1.
    EXPECT_EQ(t->parse_value(f, "$NULL"), 2);
    // Nesting gives the dimensions: two rows of three make a 2D field of six floats, stored in one
    // run, so index 5 is the last, 6.
    EXPECT_EQ(t->parse_value(f, "{{1,2,3},{4,5,6}}"), 1);
    auto* field = reinterpret_cast<ZIVfield*>(f->value);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->ndim, 2);
    EXPECT_EQ(field->refcnt, 1) << "the parameter holds the one reference";
    EXPECT_EQ(static_cast<float*>(field->field_data)[5], 6.0f);
    ZIVslot argv[4];
    int argc = 0;
    // A field is passed as one argument, the pointer the parameter holds, not a copy. The call
    // appends at argc, which therefore starts at 0.
    t->add_args(argv, &argc, f->value, f->type.parsed, 0);
    EXPECT_EQ(argc, 1);
    EXPECT_EQ(argv[0], f->value);
    {
        kt_test::Capture cap;
        // The braces do not balance, so the text is refused and reported.
        EXPECT_EQ(t->parse_value(f, "{1,{2}"), 0);
        EXPECT_GE(cap.count(), 1u);
    }
    EXPECT_EQ(reinterpret_cast<ZIVfield*>(f->value), field) << "a refused text keeps the value";
    EXPECT_EQ(t->parse_value(f, "$NULL"), 1);
    EXPECT_EQ(f->value, 0);
    // An output initialised from its input gets a field shaped like the input's.
    EXPECT_EQ(m->outputs[0].source, 0);
    ZIVmodule_free(m);
}

TEST(LegacyRecords, ColormapParametersPrintTextThatParsesBack) {
    ZIVmodule* m = records_module();
    ZIVparameter* c = &m->parameters[1];
    ZIVparameter* d = &m->parameters[2];
    const int size = 4;
    ZIVcolormap* ramp = ZIVcolormap_alloc(nullptr, &size);
    ZIVcolormap_default(ramp);
    // Bounds set by hand, so that the comparison after printing and parsing covers more than a
    // default map.
    ramp->lower = -1;
    ramp->upper = 3;
    ZIVport_free_data(c, reinterpret_cast<ZIVslot>(ramp));
    ASSERT_NE(c->value, 0);
    EXPECT_NE(reinterpret_cast<ZIVcolormap*>(c->value), ramp) << "the parameter holds a copy";
    // ZIVcolormap_compare returns 0 for equal maps. As the parameter made its own copy, the test
    // still owns ramp and frees it next.
    EXPECT_EQ(ZIVcolormap_compare(reinterpret_cast<ZIVcolormap*>(c->value), ramp), 0);
    ZIVcolormap_free(ramp);
    CLIbuffer* out = CLIbuffer_create(nullptr, 0);
    c->type.type->print_value(out, c);
    ASSERT_NE(out->text, nullptr);
    const std::string text = out->text;
    CLIbuffer_destroy(out);
    // The printed lines end in a backslash: the interpreter joins them into one.
    std::string joined;
    // Does the interpreter's joining by hand, since parse_value takes one continuous text.
    for (char ch : text)
        if (ch != '\\' && ch != '\n') joined += ch;
    EXPECT_EQ(d->type.type->parse_value(d, joined.c_str()), 1) << text;
    EXPECT_EQ(ZIVcolormap_compare(reinterpret_cast<ZIVcolormap*>(d->value),
                                  reinterpret_cast<ZIVcolormap*>(c->value)),
              0);
    // Contents are compared, not addresses: the same text parsed again counts as unchanged.
    EXPECT_EQ(d->type.type->parse_value(d, joined.c_str()), 2);
    EXPECT_EQ(d->type.type->parse_value(d, "$NULL"), 1);
    EXPECT_EQ(d->value, 0);
    EXPECT_EQ(d->type.type->parse_value(d, "$NULL"), 2);
    ZIVmodule_free(m);
}

TEST(LegacyRecords, EditListsCrossPortsOnTheStream) {
    GEOMedit_list* list = GEOMinit_edit_list(nullptr);
    const float rgb[3] = {1, 0.5f, 0};
    GEOMedit_color(list, "part", rgb);
    GEOMedit_visibility(list, "part", 0);
    ZIVdata_type* geom = ZIVtype_by_index(ZIVtype_index("geom"));
    FILE* f = std::tmpfile();
    // Each stream gets its own duplicate of the descriptor, so closing a stream leaves the file
    // itself open. Duplicates share one file offset, which is why the rewind below also positions
    // the reader.
    ZIVunixio* out = ZIVunixio_create(dup(fileno(f)));
    // Writer and reader are set to the same protocol version, so that both agree on the layout.
    ZIVunixio_set_proto_version(out, 22);
    EXPECT_EQ(ZIVtype_write_value(geom, nullptr, out, reinterpret_cast<ZIVslot>(list)), 1);
    ZIVunixio_close(out);
    std::rewind(f);
    ZIVunixio* in = ZIVunixio_create(dup(fileno(f)));
    ZIVunixio_set_proto_version(in, 22);
    ZIVslot back = 0;
    int present = 0;
    EXPECT_EQ(ZIVtype_read_value(geom, nullptr, in, &back, &present, 0), 1);
    ZIVunixio_close(in);
    std::fclose(f);
    auto* got = reinterpret_cast<GEOMedit_list*>(back);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(got->first, nullptr);
    EXPECT_STREQ(got->first->name, "part");
    EXPECT_EQ(got->first->type, list->first->type);
    // Exactly two edits come back, in one chain, as two were written.
    ASSERT_NE(got->first->next, nullptr);
    EXPECT_EQ(got->first->next->next, nullptr);
    // The list that was read is separate from the one written, so both are freed, each through its
    // type name.
    ZIVdata_free("geom", got);
    ZIVdata_free("geom", list);
}

}  // namespace
