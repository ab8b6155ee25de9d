// The pipeline document read back by a real XML parser and held against the values that made
// it: every output mode, incremental exports, deleted modules, instance numbers, values that
// need escaping, a cycle of parameter groups, long values and many modules, and the files the
// writer leaves.
#include <gtest/gtest.h>

#include <QString>
#include <QXmlStreamReader>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/om/om.h"
#include "platform/om/params.h"
#include "platform/v/v.h"
#include "src/fe/fe_register.h"
#include "src/fe/fe_xml.h"
#include "tests/support/test_support.h"
#include "tests/support/v_defs.h"

namespace {

namespace fs = std::filesystem;

// One element of the document as the parser read it.
struct XmlNode {
    std::string name;
    std::map<std::string, std::string> attrs;
    // Only the characters directly inside this element, joined together; the text of child
    // elements is kept in the children.
    std::string text;
    std::vector<std::unique_ptr<XmlNode>> children;

    // Looks at direct children only and returns the first match, or null, so tests assert the
    // pointer before using it where the element may be absent.
    const XmlNode* child(const std::string& n) const {
        for (const auto& c : children)
            if (c->name == n) return c.get();
        return nullptr;
    }
    // The pointers belong to the tree and die with its root. The order is document order, which
    // some tests compare by index.
    std::vector<const XmlNode*> all(const std::string& n) const {
        std::vector<const XmlNode*> out;
        for (const auto& c : children)
            if (c->name == n) out.push_back(c.get());
        return out;
    }
};

// The document parsed; null (with the parser's complaint) when it is no well-formed XML.
std::unique_ptr<XmlNode> parse_xml(const std::string& text, std::string* error) {
    QXmlStreamReader r(QString::fromStdString(text));
    // A nameless node above the document element, so "vizxml" is reached as a child of what is
    // returned.
    auto root = std::make_unique<XmlNode>();
    // The open elements from the root down; the last one receives text and children. For
    // <a><b/></a> it grows to root, a, b and shrinks back to root.
    std::vector<XmlNode*> path{root.get()};
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            auto n = std::make_unique<XmlNode>();
            n->name = r.name().toString().toStdString();
            for (const auto& a : r.attributes())
                n->attrs[a.name().toString().toStdString()] = a.value().toString().toStdString();
            // Taken before the move, which leaves n null. It stays valid when the children vector
            // grows, since the node itself is on the heap.
            XmlNode* raw = n.get();
            path.back()->children.push_back(std::move(n));
            path.push_back(raw);
        } else if (r.isEndElement()) {
            path.pop_back();
        } else if (r.isCharacters()) {
            // The parser may deliver one text in several pieces, so they are appended rather than
            // assigned.
            path.back()->text += r.text().toString().toStdString();
        }
    }
    // atEnd() is also true after an error, so leaving the loop does not yet mean that the document
    // was complete.
    if (r.hasError()) {
        *error = r.errorString().toStdString();
        return nullptr;
    }
    return root;
}

// The numbers of a value text ("{2, 2, 4}", " 3").
std::vector<double> numbers_in(const std::string& text) {
    // Punctuation becomes blanks and numbers are read until the first token that is not one: "{2,
    // 2, 4}" gives 2, 2, 4, while "= 3" gives nothing and so fails a comparison.
    std::vector<double> out;
    std::string t = text;
    for (char& c : t)
        if (c == '{' || c == '}' || c == ',' || c == ';') c = ' ';
    std::istringstream in(t);
    double v = 0;
    while (in >> v) out.push_back(v);
    return out;
}
using Nums = std::vector<double>;

// A reader, a filter, a mapper and a viewer of the kinds the export tells apart, each with
// marked parameters (the "user_name" property is the tag), and one unmarked value.
const char* const kModuleTypes = R"(
group FEReaderTest {
   string data_type = "field";
   int xml_init = 0;
   string filename<user_name="filename"> = "run&co.fld";
   int unmarked = 5;
   group reader_xml<user_name="reader_XML"> {
      int factor<user_name="factor">[3] = {2,2,4};
   };
};
group FEFLTDownTest<user_name="downsize"> {
   int xml_init = 0;
   int factor<user_name="factor"> = 3;
};
group FEFLDIsoTest<user_name="isosurface"> {
   int xml_init = 0;
   string title = "iso";
   double level<user_name="level"> = 0.5;
   string label<user_name="label"> = "\"quoted\" & <b>";
   group options<user_name="options"> {
      int component<user_name="component"> = 1;
      string names<user_name="names">[3] = {"a","b","c"};
   };
};
group FEKTviewTest {
   int width<user_name="width"> = 640;
};
)";

// Each test builds a parameter group, a network and an export object with make(), fills the
// network with add(), and reads the exported document back with doc(). Tests that loop over cases
// call TearDown() and SetUp() themselves, so both must work repeatedly within one test.
class FeXml : public ::testing::Test {
  protected:
    void SetUp() override {
        OMtest_reset();
        ASSERT_EQ(KTfe_register(), 1);
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "vis_remote_link.v", "vis_remote_modules_pipeline.v"}));
        // The module types go among the templates, where add() can create instances of them by
        // name.
        ASSERT_EQ(OMparse_buffer(OMtempl_obj, kModuleTypes, 0), 1);
    }
    void TearDown() override {
        kt_test::destroyInstances();
        OMtest_reset();
    }
    // The front end's parameters, an empty network and the export object on them.
    void make(int mode, int sampling_all = 0) {
        // The export object holds references to fep and net, not copies, so what a test changes
        // there later is seen by the next export. The names are fixed, so a second make() needs a
        // TearDown() and SetUp() in between.
        const std::string text = "group fep { int mode = " + std::to_string(mode) + "; int sampling_all = " +
                                 std::to_string(sampling_all) +
                                 "; string obj_names[]; int error_code = 0; int have_grid = 1; };\n"
                                 "group net { };\n"
                                 "Keltrova.FEKTexport_xml exp { &front_end_params => <-.fep; &top => <-.net; };\n";
        ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
        OMrun_pending_notifies();
        // These handles point into the objects just made and are stale after TearDown() until the
        // next make().
        exp_ = kt::om::Params(OMfind_str_subobj(OMinst_obj, "exp", 0));
        fep_ = kt::om::Params(OMfind_str_subobj(OMinst_obj, "fep", 0));
        net_ = OMfind_str_subobj(OMinst_obj, "net", 0);
    }
    OMobj_id add(const char* type, const char* name) {
        const OMobj_id m = OMcreate_obj_from_path(type, name, net_);
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_FALSE(OMis_null_obj(m)) << type << " " << name;
        OMrun_pending_notifies();
        return m;
    }
    // One export (executed or not) → the document as published.
    std::string run(bool execute) {
        if (execute) exp_.set("execute", 1);
        else exp_.set("trigger", ++trigger_);
        OMrun_pending_notifies();
        // A refused export leaves the old text in xmlstr, so a returned document is no proof that
        // this run wrote it; error_code and update tell that.
        return exp_.get_string("xmlstr").value_or("");
    }
    std::unique_ptr<XmlNode> doc(bool execute = true) {
        const std::string text = run(execute);
        std::string error;
        auto root = parse_xml(text, &error);
        EXPECT_TRUE(root) << error << "\n" << text;
        return root;
    }
    // Null if either level is missing. The result points into the tree, so the caller must keep
    // the root alive.
    static const XmlNode* app(const XmlNode& root) {
        const XmlNode* v = root.child("vizxml");
        return v ? v->child("application") : nullptr;
    }
    static void set_num(OMobj_id m, const char* path, double v) {
        ASSERT_EQ(OMset_real_val(OMfind_str_subobj(m, path, 0), v), 1);
        OMrun_pending_notifies();
    }

    // Null until make() has run.
    kt::om::Params exp_{OMnull_obj}, fep_{OMnull_obj};
    OMobj_id net_ = OMnull_obj;
    int trigger_ = 0;
};

TEST_F(FeXml, EveryModesDocumentReadsBackAsTheValuesThatMadeIt) {
    struct Case {
        // sampling_all tells the two rows of mode 2 apart: 1 gives sampling1 and 0 gives
        // sampling2.
        int mode, sampling_all;
        const char* viewer_type;
        // False for mode 4, whose document has the reader and the viewer but neither filter nor
        // mapper, although the network contains both.
        bool sections;
    } const cases[] = {
        {0, 0, "image", true},      {1, 0, "polygon", true},   {2, 1, "sampling1", true},
        {2, 0, "sampling2", true},  {3, 0, "extract", true},   {4, 0, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " sampling_all " + std::to_string(c.sampling_all));
        make(c.mode, c.sampling_all);
        add("FEReaderTest", "rd");
        add("FEFLTDownTest", "flt");
        // The part after '#' becomes the mapper's "no" attribute, here 2. The names without one,
        // such as "rd", get 0.
        const OMobj_id iso = add("FEFLDIsoTest", "iso#2");
        add("FEKTviewTest", "view");
        const auto root = doc();
        ASSERT_TRUE(root);
        const XmlNode* a = app(*root);
        ASSERT_TRUE(a);
        EXPECT_EQ(root->child("vizxml")->attrs.at("version"), "1.0");
        EXPECT_EQ(a->attrs.at("type"), "default");

        const auto readers = a->all("reader");
        ASSERT_EQ(readers.size(), 1u);
        EXPECT_EQ(readers[0]->attrs.at("type"), "field");
        EXPECT_EQ(readers[0]->attrs.at("mode"), "inst");
        EXPECT_EQ(readers[0]->attrs.at("no"), "0");
        ASSERT_TRUE(readers[0]->child("filename"));
        // A string value is written as a blank and the value in double quotes. The ampersand is
        // plain again because the parser has undone the escaping.
        EXPECT_EQ(readers[0]->child("filename")->text, " \"run&co.fld\"");
        EXPECT_FALSE(readers[0]->child("unmarked"));
        // A group marked "XML" gives its members, one level down, without an element of its own.
        ASSERT_TRUE(readers[0]->child("factor"));
        EXPECT_EQ(numbers_in(readers[0]->child("factor")->text), (Nums{2, 2, 4}));

        const auto filters = a->all("filter");
        const auto mappers = a->all("mapper");
        ASSERT_EQ(filters.size(), c.sections ? 1u : 0u);
        ASSERT_EQ(mappers.size(), c.sections ? 1u : 0u);
        if (c.sections) {
            EXPECT_EQ(filters[0]->attrs.at("type"), "downsize");
            EXPECT_EQ(numbers_in(filters[0]->child("factor")->text), Nums{3});
            const XmlNode* m = mappers[0];
            EXPECT_EQ(m->attrs.at("type"), "isosurface");
            EXPECT_EQ(m->attrs.at("mode"), "inst");
            EXPECT_EQ(m->attrs.at("no"), "2");
            EXPECT_EQ(std::stod(m->child("level")->text), 0.5);
            // Quotes within the value are not doubled or marked, so the value's own first quote
            // stands right after the enclosing one.
            EXPECT_EQ(m->child("label")->text, " \"\"quoted\" & <b>\"");
            const XmlNode* opts = m->child("options");
            ASSERT_TRUE(opts);
            EXPECT_EQ(numbers_in(opts->child("component")->text), Nums{1});
            // A string array is written in another form than a single string, with an equals sign,
            // braces and a closing semicolon.
            EXPECT_EQ(opts->child("names")->text, " = { \"a\", \"b\", \"c\"}; ");
            // The export has marked the module as sent, which makes the next document say
            // "changed" instead of "inst".
            EXPECT_EQ(kt::om::Params(iso).get<int>("xml_init", -9), 1);
            // Only the mapper is listed, and by the part of its name before '#': "iso#2" gives
            // "iso".
            EXPECT_EQ(fep_.get_strings("obj_names"), std::vector<std::string>{"iso"});
        }
        const auto viewers = a->all("viewer");
        ASSERT_EQ(viewers.size(), 1u);
        // An empty viewer_type accepts both a missing type attribute and an empty one.
        if (*c.viewer_type) EXPECT_EQ(viewers[0]->attrs.at("type"), c.viewer_type);
        else EXPECT_FALSE(viewers[0]->attrs.count("type") && !viewers[0]->attrs.at("type").empty());
        EXPECT_EQ(numbers_in(viewers[0]->child("width")->text), Nums{640});
        EXPECT_EQ(exp_.get<int>("update", -1), 1);
        // The next case needs a fresh network. The SetUp() after it also leaves the fixture in the
        // state that the final TearDown() expects.
        TearDown();
        SetUp();
    }
}

TEST_F(FeXml, NoMapperOutsideSamplingAndExtractIsRefused) {
    // Mode 4 is refused here although its document would hold no mapper section anyway; the check
    // looks at the network, not at the output.
    for (int mode : {0, 1, 4}) {
        SCOPED_TRACE(mode);
        make(mode);
        add("FEReaderTest", "rd");
        // A marker text, to show that a refused export leaves the earlier document untouched
        // instead of emptying it.
        exp_.set("xmlstr", "before");
        run(true);
        EXPECT_EQ(exp_.get_string("xmlstr").value_or(""), "before");
        EXPECT_EQ(fep_.get<int>("error_code", 0), 9001);
        EXPECT_EQ(exp_.get<int>("update", -1), 0);
        TearDown();
        SetUp();
    }
    // The same network in mode 2 is exported without an error, so it is the mode that decides.
    make(2);
    add("FEReaderTest", "rd");
    ASSERT_TRUE(doc());
    EXPECT_EQ(fep_.get<int>("error_code", 0), 0);
}

TEST_F(FeXml, KnownModulesSendWhatChangedAndGoneOnesAreDeleted) {
    make(0);
    const OMobj_id rd = add("FEReaderTest", "rd");
    const OMobj_id iso = add("FEFLDIsoTest", "iso#7");
    add("FEKTviewTest", "view");
    // The first export marks the modules as known; without it the next one would send everything
    // as "inst".
    ASSERT_TRUE(doc());
    set_num(iso, "level", 2.25);
    auto root = doc();
    ASSERT_TRUE(root);
    const XmlNode* a = app(*root);
    const XmlNode* r = a->child("reader");
    const XmlNode* m = a->child("mapper");
    EXPECT_EQ(r->attrs.at("mode"), "changed");
    EXPECT_EQ(m->attrs.at("mode"), "changed");
    // Only the changed value; containers still open and close.
    EXPECT_FALSE(r->child("filename"));
    EXPECT_FALSE(r->child("factor"));
    EXPECT_EQ(std::stod(m->child("level")->text), 2.25);
    EXPECT_FALSE(m->child("label"));
    // The group's element is written although none of its members changed, so it must be there and
    // be empty.
    ASSERT_TRUE(m->child("options"));
    EXPECT_TRUE(m->child("options")->children.empty());
    // The viewer's width is sent again although nobody changed it: viewers do not take part in the
    // sending of changes only.
    EXPECT_EQ(numbers_in(a->child("viewer")->child("width")->text), Nums{640});

    // A mapper that always sends everything.
    kt::om::Params(iso).set("xml_init", -1);
    root = doc();
    // Assigning root freed the previous tree, so pointers taken from it must be fetched again
    // before use.
    m = app(*root)->child("mapper");
    EXPECT_TRUE(m->child("label"));
    // The export must not overwrite -1 with 1, or the mapper would send everything only once.
    EXPECT_EQ(kt::om::Params(iso).get<int>("xml_init", 0), -1);

    // The mapper goes: the next document deletes it with the type and number recorded.
    kt::om::Params(iso).set("xml_init", 1);
    // From here on iso is a dead handle. The deletion below has to come from what the exporter
    // recorded earlier, since the object can no longer be asked.
    OMuser_destroy_obj(iso);
    // Has the same name before '#' as the mapper just destroyed, so the two can be told apart only
    // by their numbers, 8 and 7.
    add("FEFLDIsoTest", "iso#8");
    root = doc();
    a = app(*root);
    const auto mappers = a->all("mapper");
    ASSERT_EQ(mappers.size(), 2u);
    // Mappers that exist come first and deletions follow, and the checks by index rely on that
    // order.
    EXPECT_EQ(mappers[0]->attrs.at("mode"), "inst");
    EXPECT_EQ(mappers[0]->attrs.at("no"), "8");
    EXPECT_EQ(mappers[1]->attrs.at("mode"), "delete");
    EXPECT_EQ(mappers[1]->attrs.at("type"), "isosurface");
    EXPECT_EQ(mappers[1]->attrs.at("no"), "7");
    EXPECT_TRUE(mappers[1]->children.empty());
    (void)rd;
}

TEST_F(FeXml, EverythingOnRequestAndTheMapperCheck) {
    // "export_xml_all": every value every time, and the marks left as they are.
    make(1);
    const OMobj_id iso = add("FEFLDIsoTest", "iso");
    exp_.set("export_xml_all", 1);
    // The second round is the one that matters: an ordinary export would by then leave out the
    // unchanged label.
    for (int i = 0; i < 2; ++i) {
        const auto root = doc();
        ASSERT_TRUE(root);
        EXPECT_TRUE(app(*root)->child("mapper")->child("label")) << i;
        EXPECT_EQ(kt::om::Params(iso).get<int>("xml_init", -9), 0);
    }
    // A network of no module at all, executed: the record keeps one "noname" per kind.
    OMuser_destroy_obj(iso);
    // Mode 1 would refuse a network without a mapper with 9001, so both objects are switched to
    // mode 2 first.
    fep_.set("mode", 2);
    exp_.set("mode", 2);
    ASSERT_TRUE(doc());
    EXPECT_EQ(exp_.get_strings("mapper_names"), std::vector<std::string>{"noname"});

    struct Case {
        int mode;
        bool mapper;
        int export_xml, error_code;
    } const cases[] = {{0, false, 0, 9001}, {1, false, 0, 9001}, {2, false, 1, 0}, {3, false, 1, 0},
                       {0, true, 1, 0},     {4, false, 0, 9001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.mapper ? " with a mapper" : ""));
        // update and trigger are set in the text itself, so the check runs with the notifies right
        // after creation and needs no further set.
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 ("group fep2 { int mode = " + std::to_string(c.mode) + "; int error_code = 0; };\n"
                                  "group net2 { " + std::string(c.mapper ? "FEFLDIsoTest iso;" : "FEReaderTest rd;") + " };\n"
                                  "Keltrova.FEKTcheck_xml_mappers check { &front_end_params => <-.fep2; &top => <-.net2; "
                                  "update = 1; trigger = 1; };").c_str(), 0), 1);
        OMrun_pending_notifies();
        const kt::om::Params check(OMfind_str_subobj(OMinst_obj, "check", 0));
        EXPECT_EQ(check.get<int>("export_xml", -1), c.export_xml);
        // update starts at 1 and stays so when the check passes; a refusal turns it to 0.
        EXPECT_EQ(check.get<int>("update", -1), c.error_code ? 0 : 1);
        EXPECT_EQ(kt::om::Params(OMfind_str_subobj(OMinst_obj, "fep2", 0)).get<int>("error_code", -1), c.error_code);
        // The next case uses the same three names. The check goes first because it refers to the
        // other two.
        OMparse_buffer(OMinst_obj, "-check; -net2; -fep2;", 0);
        OMrun_pending_notifies();
    }
}

TEST_F(FeXml, InstanceNumbersComeFromTheName) {
    // Numbers from 0 to 999 are taken as they stand. "iso#1000" lies above the range and gives 0,
    // as does a name without '#'.
    struct Case {
        const char* name;
        const char* no;
    } const cases[] = {{"iso#12", "12"}, {"iso#0", "0"}, {"iso#1000", "0"}, {"iso", "0"}, {"iso#999", "999"}};
    make(1);
    for (const Case& c : cases) add("FEFLDIsoTest", c.name);
    const auto root = doc();
    ASSERT_TRUE(root);
    const auto mappers = app(*root)->all("mapper");
    ASSERT_EQ(mappers.size(), std::size(cases));
    // Mappers appear in the order in which they were added, so index i of the document belongs to
    // cases[i].
    for (size_t i = 0; i < mappers.size(); ++i) EXPECT_EQ(mappers[i]->attrs.at("no"), cases[i].no) << cases[i].name;
}

// Values the server must get back as they were: markup characters, long texts and many
// modules, none of which may break the document or be cut short.
TEST_F(FeXml, AnyValueArrivesIntactInAWellFormedDocument) {
    // Longer than the buffer's first room, in one line.
    const std::string long_text(40000, 'x');
    struct Case {
        const char* what;
        // The plain value, not yet escaped. The look-alike "&amp;" must have its ampersand escaped
        // once more, or the parser would hand back a bare "&". The 40000 characters exceed 32768,
        // the step by which the buffer grows, so one step cannot hold them.
        std::string label;
    } const cases[] = {
        {"markup", "a<b>&c\"d'e</label>"},
        {"entity look-alike", "&amp; &lt;"},
        {"longer than a line buffer", long_text},
        {"line feeds", "one\ntwo"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        make(1);
        const OMobj_id iso = add("FEFLDIsoTest", "iso");
        ASSERT_TRUE(kt::om::Params(iso).set("label", c.label));
        const auto root = doc();
        ASSERT_TRUE(root);
        std::string expected = " \"" + c.label + "\"";
        // A line feed does not survive as such: "one\ntwo" comes back as "one two".
        for (char& ch : expected)
            if (ch == '\n') ch = ' ';
        EXPECT_EQ(app(*root)->child("mapper")->child("label")->text, expected);
        // The room the buffer claims covers what it holds.
        EXPECT_GE(exp_.get<int>("xmlstr_size", 0), static_cast<int>(exp_.get_string("xmlstr")->size()));
        TearDown();
        SetUp();
    }
    // Many modules grow the buffer in its steps; every one is in the document.
    make(1);
    for (int i = 0; i < 300; ++i) add("FEFLDIsoTest", ("iso" + std::to_string(i)).c_str());
    const auto root = doc();
    ASSERT_TRUE(root);
    EXPECT_EQ(app(*root)->all("mapper").size(), 300u);
    // The room is a whole number of 32768 steps, so a text of 70000 characters needs at least
    // 98304. A size of 0 would pass this line too; the next one rules it out.
    EXPECT_EQ(exp_.get<int>("xmlstr_size", 0) % 32768, 0);
    EXPECT_GE(exp_.get<int>("xmlstr_size", 0), static_cast<int>(exp_.get_string("xmlstr")->size()));
    // The list of object names has to grow along with the document, one entry per mapper.
    EXPECT_EQ(fep_.get_strings("obj_names").size(), 300u);
}

TEST_F(FeXml, ACycleOfParameterGroupsEnds) {
    // Two cycles of different kind: "back" leads to a group that has an element of its own, while
    // "again" passes only through groups marked XML, which add no element and so leave no trace of
    // the nesting in the document.
    const char* const cyclic = R"(
group FEFLDCycleTest<user_name="cycle"> {
   int xml_init = 0;
   group outer<user_name="outer"> {
      int depth<user_name="depth"> = 1;
      group &back<user_name="back"> => <-.outer;
   };
   group more<user_name="more_XML"> {
      group &again<user_name="again_XML"> => <-.more;
      int v<user_name="v"> = 4;
   };
};
)";
    // The type has to exist before add() can create an instance of it.
    ASSERT_EQ(OMparse_buffer(OMtempl_obj, cyclic, 0), 1);
    make(1);
    add("FEFLDCycleTest", "c");
    // Getting past this line is the main result, since an export that kept following the
    // references would not return.
    const auto root = doc();
    ASSERT_TRUE(root);
    const XmlNode* m = app(*root)->child("mapper");
    ASSERT_TRUE(m);
    const XmlNode* outer = m->child("outer");
    ASSERT_TRUE(outer);
    EXPECT_EQ(numbers_in(outer->child("depth")->text), Nums{1});
    // v appears directly under the mapper because the XML groups have no element. Going round the
    // cycle again would add a second one beside it.
    EXPECT_EQ(m->all("v").size(), 1u);
}

TEST_F(FeXml, TheWriterLeavesNumberedFilesOrSaysWhyNot) {
    kt_test::TempDir dir;
    make(1);
    add("FEFLDIsoTest", "iso");
    // The writer adds the number in eight digits and the ending: base "run" with index 1 gives
    // "run.00000001.xml".
    const std::string base = (fs::path(dir.path()) / "run").string();
    exp_.set("filename", base);
    exp_.set("export_xml_auto", 1);
    const std::string first = run(true);
    const std::string second = run(true);
    // A file that cannot be opened gives an empty string, which never equals a document followed
    // by a line feed, so a missing file fails the comparison.
    auto slurp = [](const std::string& f) {
        std::ifstream in(f);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    EXPECT_EQ(slurp(base + ".00000000.xml"), first + "\n");
    EXPECT_EQ(slurp(base + ".00000001.xml"), second + "\n");
    // The index names the next file to write, so after files 0 and 1 it stands at 2.
    EXPECT_EQ(exp_.get<int>("export_xml_index", -1), 2);

    // The parent folder does not exist, so the file cannot be opened. The numbering carries on
    // from 2 despite the new name.
    exp_.set("filename", (fs::path(dir.path()) / "no" / "such" / "folder").string());
    ERRcapture_start();
    run(true);
    const auto errors = ERRcapture_stop();
    ASSERT_EQ(errors.size(), 1u);
    // Only the end of the path is compared, as the temporary folder in front of it differs from
    // run to run.
    EXPECT_NE(errors[0].text.find("no/such/folder.00000002.xml"), std::string::npos) << errors[0].text;
}

}  // namespace
