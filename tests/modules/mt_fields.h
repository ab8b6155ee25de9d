// Shared pieces of the threaded module tests: the object definitions with the pool at four
// threads, a module object made on "f" and updated with what it reported captured, and fields
// of every mesh kind.
#pragma once

#include <string>
#include <vector>

#include "platform/base/thread_pool.h"
#include "tests/modules/module_test_util.h"
#include "tests/modules/planes_test_util.h"

namespace kt_modules_test {

enum class MtKind { kCells, kStruct, kRect, kUnif };

inline const char* mt_kind_name(MtKind k) {
    switch (k) {
        case MtKind::kCells:
            return "cell sets";
        case MtKind::kStruct:
            return "structured";
        case MtKind::kRect:
            return "rectilinear";
        default:
            return "uniform";
    }
}

// The grid as a field of the kind: hexahedra or quadrilaterals in cell sets, or a structured
// mesh with stored coordinates, rectilinear lines or uniform spacing.
inline OMobj_id mt_field(const char* name, MtKind kind, const Grid& g,
                         const std::vector<NodeComp>& comps) {
    switch (kind) {
        case MtKind::kCells:
            return grid_field(name, g, comps);
        case MtKind::kUnif:
            return uniform_field(name, g, comps);
        default:
            return kt_planes_test::struct_field(name, g, comps, kind == MtKind::kRect);
    }
}

class MtModulesTest : public ModulesTest {
  protected:
    void SetUp() override {
        ModulesTest::SetUp();
        load();
        kt::set_thread_count(4);
    }
    void TearDown() override {
        kt::set_thread_count(0);
        ModulesTest::TearDown();
    }
    // A fresh object manager with the definitions the threaded modules need.
    void reload() {
        OMtest_reset();
        ASSERT_TRUE(kt_test::loadObjectDefinitions({"gd.v", "templ.v", "templ_modules.v"}));
        load();
    }
    // A new object of the module with in => f and the parameters, updated once more by
    // `update` → its name; the update's result and reports in rc_ and reported_.
    std::string update(const std::string& module, const std::string& params,
                       int (*method)(OMobj_id, int, int)) {
        const std::string name = "m_" + std::to_string(serial_++);
        EXPECT_TRUE(parse("Keltrova." + module + " " + name + " { in => <-.f; " + params + " };"));
        kt_test::Capture cap;
        rc_ = method(obj(name.c_str()), 0, 0);
        reported_ = reported(cap);
        return name;
    }
    int rc_ = -1;
    std::string reported_;

  private:
    void load() {
        ASSERT_TRUE(
            kt_test::loadObjectDefinitions({"templ_modules_flow.v", "templ_modules_mt_cut.v"}));
    }
    int serial_ = 0;
};

}  // namespace kt_modules_test
