// Two hand-written group classes in the shape of the platform's field classes: they share the
// virtual OMXgroup, answer class_cast for their own names (and, like a field class, for a base
// name of their own), and note their construction, destruction and the init/free calls in a
// log that the tests read.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "platform/om/omx.h"

namespace field_like {

inline std::vector<std::string>& log() {
    static std::vector<std::string> entries;
    return entries;
}

inline std::string text(const char* s) {
    return s ? s : "";
}

}  // namespace field_like

// Answers "TestFieldA", its own base name "TestGridA" and "Shared"; counts init/free.
class TestFieldA : public virtual OMXgroup {
public:
    TestFieldA(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name)
        : OMXgroup(id, name, mode, parent, type_name, 0), own_type(type_name) {
        field_like::log().push_back("+A:" + field_like::text(own_type));
    }
    ~TestFieldA() override { field_like::log().push_back("-A:" + field_like::text(own_type)); }
    void* class_cast(const char* name) override {
        if (name && (std::strcmp(name, "TestFieldA") == 0 || std::strcmp(name, "TestGridA") == 0 ||
                     std::strcmp(name, "Shared") == 0))
            return static_cast<TestFieldA*>(this);
        return nullptr;
    }
    void init_class_ptr() override { field_like::log().push_back("init"); }
    void free_class_ptr() override { field_like::log().push_back("free"); }

    const char* own_type;
};

// Answers "TestFieldB" and "Shared".
class TestFieldB : public virtual OMXgroup {
public:
    TestFieldB(OMobj_id id, const char* name, int mode, OMXobj* parent, const char* type_name)
        : OMXgroup(id, name, mode, parent, type_name, 0), own_type(type_name) {
        field_like::log().push_back("+B:" + field_like::text(own_type));
    }
    ~TestFieldB() override { field_like::log().push_back("-B:" + field_like::text(own_type)); }
    void* class_cast(const char* name) override {
        if (name && (std::strcmp(name, "TestFieldB") == 0 || std::strcmp(name, "Shared") == 0))
            return static_cast<TestFieldB*>(this);
        return nullptr;
    }

    const char* own_type;
};
