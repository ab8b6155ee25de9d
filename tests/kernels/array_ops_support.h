// What the tests of the array kernels share: arrays of any data type built from doubles and
// read back, byte-level views for "untouched" checks, and the capture of one call's reports.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "tests/support/test_support.h"

namespace kt_arrtest {

inline constexpr int kAllTypes[] = {DTYPE_CHAR,  DTYPE_BYTE,   DTYPE_SHORT, DTYPE_INT,
                                    DTYPE_FLOAT, DTYPE_DOUBLE, DTYPE_LONG};

inline const char* type_name(int type) {
    static const char* const names[] = {"char", "byte", "short", "int", "float", "double", "long"};
    return type >= 0 && type < DTYPE_NTYPES ? names[type] : "?";
}

// Raw storage of values of one data type (8-byte aligned for every type).
struct Arr {
    int type = DTYPE_DOUBLE;
    int64_t n = 0;
    std::vector<uint64_t> store;

    Arr() = default;
    Arr(int t, int64_t count) : type(t), n(count), store(static_cast<size_t>(count) + 1, 0) {}
    void* data() { return store.data(); }
    const void* data() const { return store.data(); }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> b(static_cast<size_t>(n * DTYPEtype_size_of(type)));
        if (!b.empty()) std::memcpy(b.data(), store.data(), b.size());
        return b;
    }
};

// An array of the type holding the values, each cast plainly (tests give values the type holds).
inline Arr make(int type, const std::vector<double>& v) {
    Arr a(type, static_cast<int64_t>(v.size()));
    DTYPEdispatch(type, nullptr, [&]<typename T>() {
        T* p = static_cast<T*>(a.data());
        for (size_t i = 0; i < v.size(); ++i) p[i] = static_cast<T>(v[i]);
    });
    return a;
}

// n values of the type, every byte 0xA5, to see what a call writes.
inline Arr filled(int type, int64_t n) {
    Arr a(type, n);
    std::memset(a.data(), 0xA5, a.store.size() * sizeof(uint64_t));
    return a;
}

inline std::vector<double> values(const Arr& a) {
    std::vector<double> v(static_cast<size_t>(a.n));
    DTYPEdispatch(a.type, nullptr, [&]<typename T>() {
        const T* p = static_cast<const T*>(a.data());
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(p[i]);
    });
    return v;
}

// The reports of one call, as "routine: text".
template <typename F>
std::vector<std::string> reports_of(F&& call) {
    ERRcapture_start();
    call();
    return kt_test::report_lines(ERRcapture_stop());
}

inline std::vector<std::string> unknown_type_report(const char* routine) {
    return {std::string(routine) + ": unknown data type"};
}

}  // namespace kt_arrtest
