// The application's generated wrapper classes: the environment-parameter set bound against a
// tree built from the same table the classes come from, the class-name casts, the window-handle
// type and what gets registered.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/func_registry.h"
#include "platform/v/v.h"
#include "src/params/object_types.h"
#include "tests/params/omx_trace.h"

namespace {

using omx_test::Bound;
using omx_test::Trace;

using InstFn = OMXgroup* (*)(OMobj_id);
using FreeFn = void (*)(OMXgroup*);

// The entries of the table as far as a tree is concerned: members with their kinds.
struct Member {
    // The first word of the table line, which build() looks up to choose the declaration.
    std::string kind;
    std::string name;
    std::string type;  // group: the type path it is bound with
};
using Table = std::map<std::string, std::vector<Member>>;  // type path → members

// Reads the table line by line, with the first word deciding what a line means. A file that cannot
// be opened records a failure and gives an empty table, on which build() then fails because its
// type is missing.
Table read_table(const char* path) {
    Table table;
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::string line;
    // Points at the members being collected and is null between entries, so member lines outside a
    // type are skipped. It stays valid while other types are added, because a std::map does not
    // move its elements.
    std::vector<Member>* cur = nullptr;
    while (std::getline(in, line)) {
        // A "#" starts a comment. Without one, find() gives npos and the whole line is kept.
        std::istringstream words(line.substr(0, line.find('#')));
        std::string head, a, b, c;
        if (!(words >> head))
            continue;
        // Missing words leave their strings empty. For a group line the second word is the
        // member's name and the fourth is the path of its type.
        words >> a >> b >> c;
        // Nested types get entries of their own under their path, where build() finds them when it
        // reaches a group of that type. After an "array" line nothing is collected until the next
        // type or nested line.
        if (head == "type" || head == "nested")
            cur = &table[a];
        else if (head == "end" || head == "array")
            cur = nullptr;
        else if (cur && head == "group")
            cur->push_back({head, a, c});
        else if (cur && head != "class" && head != "base" && head != "method")
            cur->push_back({head, a, ""});
    }
    return table;
}

// One binding the wrapper of a type is expected to make, in order.
struct Expected {
    std::string path;       // dotted path below the top object ("" for the top)
    std::string type_name;  // "<none>" without one
};

// What one walk over the table yields: the text to parse and the bindings to expect from it. The
// number of bindings is the sum of values and groups.
struct Tree {
    std::string v_text;
    std::vector<Expected> bindings;
    int values = 0;
    int groups = 0;
};

// V declarations of the members of a type, and the bindings in declaration order: each nested
// group complete before its next sibling.
void build(const Table& table, const std::string& type, const std::string& prefix, Tree* tree) {
    // An enum is declared and bound as a string. An "obj" member is bound without a type name, and
    // here it becomes an array of three floats.
    static const std::map<std::string, std::pair<std::string, std::string>> kinds = {
        // table kind → (V declaration, type name bound with)
        {"int", {"int", "int"}},          {"double", {"double", "double"}},
        {"string", {"string", "string"}}, {"long", {"long", "long"}},
        {"enum", {"string", "string"}},   {"prim", {"prim", "prim"}},
        {"obj", {"float", "<none>"}},
    };
    // A failed assertion returns from this call only, so an outer call goes on and the tree stays
    // incomplete.
    auto it = table.find(type);
    ASSERT_NE(it, table.end()) << type;
    for (const Member& m : it->second) {
        // The path grows with each level: "view", then "view.mouse", then "view.mouse.rot_mode".
        std::string path = prefix.empty() ? m.name : prefix + "." + m.name;
        if (m.kind == "group") {
            tree->groups++;
            // A group is listed before its members, so a reader of the list has always met the
            // parent first.
            tree->bindings.push_back({path, m.type});
            tree->v_text += "group " + m.name + " {\n";
            // The recursion follows the group's type, while the path follows its name. It ends at
            // types without groups, so the table must not have a type that contains itself.
            build(table, m.type, path, tree);
            tree->v_text += "};\n";
        } else {
            auto k = kinds.find(m.kind);
            ASSERT_NE(k, kinds.end()) << m.kind;
            tree->values++;
            tree->bindings.push_back({path, k->second.second});
            // The brackets make the member an array, as in "float name[3];".
            tree->v_text += k->second.first + " " + m.name + (m.kind == "obj" ? "[3];\n" : ";\n");
        }
    }
}

// Only the wrapper functions are registered and no V definitions are loaded. The tests therefore
// bind wrappers to plain groups, which shows that members are found by name and not by the class
// of the object.
class GeneratedTypes : public ::testing::Test {
protected:
    void SetUp() override {
        OMtest_reset();
        OMclear_named_funcs();
        ASSERT_EQ(KTregister_object_types(), 1);
    }
    void TearDown() override {
        OMclear_named_funcs();
        OMtest_reset();
    }
    // Looks up the maker of a class, such as Keltrova_KTenv_params__inst. The registry keeps
    // functions under one general type, so the cast has to give back the exact signature or the
    // call is undefined.
    static InstFn inst(const char* name) {
        return reinterpret_cast<InstFn>(OMname_to_func((std::string(name) + "__inst").c_str()));
    }
    // The counterpart that releases a wrapper made by inst(). Every top wrapper a test makes is
    // handed to it once.
    static FreeFn release(const char* name) {
        return reinterpret_cast<FreeFn>(OMname_to_func((std::string(name) + "__free").c_str()));
    }
};

TEST_F(GeneratedTypes, EnvironmentSetBindsItsTreeInDeclarationOrder) {
    Tree tree;
    build(read_table(KT_OBJECT_TYPES_TABLE), "Keltrova.KTenv_params", "", &tree);
    // The fixed totals guard the reading of the table itself: if lines were skipped, tree and
    // expectation would shrink together. With the top object they make 98 + 31 + 1 = 130 wrappers.
    EXPECT_EQ(tree.values, 98);
    EXPECT_EQ(tree.groups, 31);
    std::string text = "group env {\n" + tree.v_text + "};\n";
    ASSERT_EQ(OMparse_buffer(OMinst_obj, text.c_str(), 0), 1);
    OMobj_id env = OMfind_str_subobj(OMinst_obj, "env", 1);

    InstFn make = inst("Keltrova_KTenv_params");
    FreeFn drop = release("Keltrova_KTenv_params");
    ASSERT_NE(make, nullptr);
    ASSERT_NE(drop, nullptr);
    // The trace has to exist before the wrapper is made in order to record its bindings.
    Trace trace;
    OMXgroup* top = make(env);
    ASSERT_NE(top, nullptr);
    std::vector<Bound> made = trace.made();

    // The extra entry is the top object, which comes first. Binding i of the tree is therefore
    // entry i + 1 of the trace.
    ASSERT_EQ(made.size(), tree.bindings.size() + 1);
    EXPECT_EQ(made[0].wrapper, static_cast<OMXobj*>(top));
    EXPECT_EQ(made[0].mode, OMX_TOP);
    EXPECT_EQ(made[0].id, env);
    EXPECT_EQ(made[0].type_name, "Keltrova.KTenv_params");
    EXPECT_EQ(made[0].parent, nullptr);
    // Each binding's parent is the wrapper of its group; the group's path is known once made.
    std::map<std::string, const OMXobj*> wrapper_of = {{"", made[0].wrapper}};
    for (size_t i = 0; i < tree.bindings.size(); ++i) {
        const Expected& want = tree.bindings[i];
        const Bound& got = made[i + 1];
        SCOPED_TRACE(want.path);
        // Splits the path at its last dot: "view.mouse.rot_mode" has the owner "view.mouse" and
        // the name "rot_mode". Without a dot the owner is "", the top object.
        size_t dot = want.path.rfind('.');
        std::string owner = dot == std::string::npos ? "" : want.path.substr(0, dot);
        std::string name = dot == std::string::npos ? want.path : want.path.substr(dot + 1);
        EXPECT_EQ(got.name, name);
        EXPECT_EQ(got.type_name, want.type_name);
        EXPECT_EQ(got.mode, OMX_MEMBER);
        // The owner was entered in an earlier round, since groups come before their members. For
        // an owner not yet seen the map would give null, and the comparison would fail.
        EXPECT_EQ(got.parent, wrapper_of[owner]);
        EXPECT_EQ(got.id, OMfind_str_subobj(env, want.path.c_str(), 1))
            << omx_test::path_of(got.id);
        // Needed besides the comparison above, where two null ids could be equal.
        EXPECT_FALSE(OMis_null_obj(got.id));
        wrapper_of[want.path] = got.wrapper;
    }

    // Reading through the nested wrappers reaches the values of the tree.
    auto* set = static_cast<Keltrova_KTenv_params*>(top->class_cast("Keltrova_KTenv_params"));
    ASSERT_NE(set, nullptr);
    // This goes from the tree to the wrapper, and the next step goes the other way, from the
    // wrapper to the tree. 12.5 has an exact binary form, so comparing for equality is sound.
    ASSERT_EQ(OMset_real_val(OMfind_str_subobj(env, "particl.center.z", 0), 12.5), 1);
    EXPECT_EQ(double(set->particl.center.z), 12.5);
    set->view.mouse.rot_mode = 2;
    int v = 0;
    ASSERT_EQ(OMget_int_val(OMfind_str_subobj(env, "view.mouse.rot_mode", 1), &v), 1);
    EXPECT_EQ(v, 2);

    // The earlier records were copied into "made", so the trace can be emptied before the release
    // is recorded.
    trace.clear();
    drop(top);
    std::vector<Bound> gone = trace.gone();
    ASSERT_EQ(gone.size(), made.size());
    // Wrappers go in the reverse order of their making: with 130 of them, the first to go is
    // number 129 and the last is the top. The pointers are only compared and never followed,
    // because the objects are gone.
    for (size_t i = 0; i < gone.size(); ++i)
        EXPECT_EQ(gone[i].wrapper, made[made.size() - 1 - i].wrapper) << i;
}

TEST_F(GeneratedTypes, UtilityTypesBindTheirMembersInDeclarationOrder) {
    const Table table = read_table(KT_OBJECT_TYPES_TABLE);
    // These types have no nested groups. That is why a binding's whole path can be compared with
    // the member's name below.
    const char* const types[] = {
        "Keltrova.KTcombine_str", "Keltrova.KTload_plugin",  "Keltrova.KTDDEApp",
        "Keltrova.KTcopyFile",    "Keltrova.KTcopyFiles",    "Keltrova.KTgetRegKey",
        "Keltrova.KTsetRegKey",   "Keltrova.KTgetSoundList", "Keltrova.KTprepareMaking",
        "Keltrova.KTsaveFile",    "Keltrova.KTtempDir",      "Keltrova.KTtransFile",
        "Keltrova.KTtransFiles",
    };
    for (const char* type : types) {
        SCOPED_TRACE(type);
        // Every type uses the same object name "obj", so the tree of the one before has to go
        // first. The registered functions stay and need no new registration.
        OMtest_reset();
        Tree tree;
        build(table, type, "", &tree);
        ASSERT_EQ(OMparse_buffer(OMinst_obj, ("group obj {\n" + tree.v_text + "};\n").c_str(), 0),
                  1);
        const OMobj_id obj = OMfind_str_subobj(OMinst_obj, "obj", 1);
        std::string cls = type;
        // The class name is the type path with its dots replaced: Keltrova.KTsaveFile becomes
        // Keltrova_KTsaveFile.
        std::replace(cls.begin(), cls.end(), '.', '_');
        InstFn make = inst(cls.c_str());
        ASSERT_NE(make, nullptr);
        Trace trace;
        OMXgroup* top = make(obj);
        ASSERT_NE(top, nullptr);
        const std::vector<Bound> made = trace.made();
        ASSERT_EQ(made.size(), tree.bindings.size() + 1);
        EXPECT_EQ(made[0].type_name, type);
        EXPECT_EQ(made[0].mode, OMX_TOP);
        for (size_t i = 0; i < tree.bindings.size(); ++i) {
            EXPECT_EQ(made[i + 1].name, tree.bindings[i].path);
            EXPECT_EQ(made[i + 1].type_name, tree.bindings[i].type_name);
            EXPECT_EQ(made[i + 1].mode, OMX_MEMBER);
            EXPECT_EQ(made[i + 1].id, OMfind_str_subobj(obj, tree.bindings[i].path.c_str(), 1));
        }
        EXPECT_NE(top->class_cast(cls.c_str()), nullptr);
        // The V path is not a class name, so the cast must refuse it even though it is the type
        // name the wrapper is bound with.
        EXPECT_EQ(top->class_cast(type), nullptr);
        // Released while its object still exists, before the next round resets the object manager.
        release(cls.c_str())(top);
    }
    // The reading and the writing registry objects bind the same members in the same order.
    EXPECT_EQ(table.at("Keltrova.KTgetRegKey").size(), 5u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(table.at("Keltrova.KTgetRegKey")[i].name,
                  table.at("Keltrova.KTsetRegKey")[i].name);
}

TEST_F(GeneratedTypes, ClassCastAnswersTheExactClassNameOnly) {
    OMobj_id env;
    // A bare group without members is enough here, because the cast depends on the wrapper's class
    // and not on the values below it.
    ASSERT_EQ(OMcreate_obj(OMstr_to_name("env"), OM_type_group, OMinst_obj, OMnull_obj,
                           OMlocal_proc_id, &env),
              1);
    OMXgroup* top = inst("Keltrova_KTenv_params")(env);
    ASSERT_NE(top, nullptr);
    auto* set = static_cast<Keltrova_KTenv_params*>(top->class_cast("Keltrova_KTenv_params"));
    ASSERT_NE(set, nullptr);
    // The cast pointer and the base pointer must be the same address, since the functions in the
    // registry pass wrappers as OMXgroup.
    EXPECT_EQ(static_cast<OMXgroup*>(set), top);

    struct Case {
        OMXgroup* group;
        const char* name;
        void* answer;
    };
    OMXgroup* view = &set->view;
    // Several groups hold a "center". Only the full class name, with the owner in it, tells them
    // apart, as the cases for ar_contour and particl check.
    OMXgroup* center = &set->streamline.center;
    // The wrong names are near misses: one character short or long, a longer name that starts with
    // the right one, the dotted path, the base class and the enclosing class. An empty name and a
    // null pointer must give null as well.
    const Case cases[] = {
        {view, "Keltrova_KTenv_params_view", &set->view},
        {view, "Keltrova_KTenv_params_vie", nullptr},
        {view, "Keltrova_KTenv_params_view_", nullptr},
        {view, "Keltrova_KTenv_params_view_cache", nullptr},
        {view, "Keltrova.KTenv_params.view", nullptr},
        {view, "OMXgroup", nullptr},
        {view, "Keltrova_KTenv_params", nullptr},
        {view, "", nullptr},
        {view, nullptr, nullptr},
        {center, "Keltrova_KTenv_params_streamline_center", &set->streamline.center},
        {center, "Keltrova_KTenv_params_ar_contour_center", nullptr},
        {center, "Keltrova_KTenv_params_particl_center", nullptr},
        {top, "Keltrova_KTenv_params", set},
        {top, "Keltrova_KTenv_param", nullptr},
        {top, "Keltrova_KTenv_paramss", nullptr},
        {top, "Keltrova.KTenv_params", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.group->class_cast(c.name), c.answer) << (c.name ? c.name : "<null>");
    release("Keltrova_KTenv_params")(top);
}

TEST_F(GeneratedTypes, WindowHandleTypeBindsWithItsShortPath) {
    // A plain group with the four members written out, so the wrapper can be tested without the
    // class's own definition.
    ASSERT_EQ(OMparse_buffer(OMinst_obj, "group win { ptr window; ptr widget; int event = 4; "
                                         "ptr hdc; };",
                             0),
              1);
    OMobj_id win = OMfind_str_subobj(OMinst_obj, "win", 1);
    OMXgroup* top = inst("UI_UIwinHandle")(win);
    ASSERT_NE(top, nullptr);
    // The type path has no library in front, although the C++ class is called UI_UIwinHandle.
    EXPECT_STREQ(top->type_name(), "UIwinHandle");
    EXPECT_EQ(top->mode(), OMX_TOP);
    auto* handle = static_cast<UI_UIwinHandle*>(top->class_cast("UI_UIwinHandle"));
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(int(handle->event), 4);
    EXPECT_EQ(handle->hdc.obj_id(), OMfind_str_subobj(win, "hdc", 1));
    // An untyped member reports null as its type name and still refers to its object.
    EXPECT_EQ(handle->hdc.type_name(), nullptr);
    release("UI_UIwinHandle")(top);
}

// The entry points the table promises: those of every type whose methods are built (or that
// has none), named after its class; a type whose methods are still to come registers nothing.
std::set<std::string> promised_entry_points(const char* path) {
    // Parses the table a second time by itself, because read_table() drops the class, method and
    // flag words that are needed here.
    std::set<std::string> names;
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::string line, cls;
    std::vector<std::string> methods;
    // "type" is true only between a type line and its end, so class and method lines elsewhere are
    // ignored.
    bool type = false, built = false;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string head, a;
        if (!(words >> head)) continue;
        words >> a;
        if (head == "type") {
            type = true;
            cls = a;
            std::replace(cls.begin(), cls.end(), '.', '_');
            built = false;
            // The words after the type's path are flags, and "built" may stand anywhere among
            // them.
            for (std::string flag; words >> flag;) built = built || flag == "built";
            methods.clear();
        } else if (type && head == "class") {
            // A class line replaces the name derived from the path, for types whose C++ class is
            // called something else. It has to come before the end line, where the names are
            // formed.
            cls = a;
        } else if (type && head == "method") {
            methods.push_back(a);
        } else if (head == "end") {
            // A type without methods has nothing left to build, so it is promised even without the
            // flag.
            if (type && (built || methods.empty())) {
                names.insert(cls + "__inst");
                names.insert(cls + "__free");
                // One stub for each method, as in Keltrova_KTtempDir__constructor__stub.
                for (const std::string& m : methods) names.insert(cls + "__" + m + "__stub");
            }
            type = false;
        }
    }
    return names;
}

TEST_F(GeneratedTypes, OnlyTheEntryPointsOfEmittedTypesAreRegistered) {
    const std::set<std::string> got = omx_test::registered_names();
    // Comparing whole sets works both ways: a promised function that is missing fails, and so does
    // a registered one that the table does not promise.
    EXPECT_EQ(got, promised_entry_points(KT_OBJECT_TYPES_TABLE));
    // A few by name: a type with two methods has a stub for each, one without has none.
    for (const char* name : {"Keltrova_KTenv_params__inst", "Keltrova_KThsv_to_argb__Update__stub",
                             "Keltrova_KTtempDir__constructor__stub",
                             "Keltrova_KTtempDir__destructor__stub",
                             "Keltrova_KTcombine_str__Update__stub",
                             "Keltrova_KTload_plugin__Init__stub", "UI_UIwinHandle__free"})
        EXPECT_EQ(got.count(name), 1u) << name;
    // The window handle has no methods, so exactly its maker and its release function may start
    // with its class name.
    std::set<std::string> handle;
    for (const std::string& name : got)
        if (name.rfind("UI_UIwinHandle__", 0) == 0) handle.insert(name);
    EXPECT_EQ(handle, (std::set<std::string>{"UI_UIwinHandle__free", "UI_UIwinHandle__inst"}));
}

}  // namespace
