// Helpers of the geometry-object tests: objects released at the end of a scope, heap copies of
// arrays to hand over, the library's messages as lines, and small shapes.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "src/geom/geom_obj.h"
#include "tests/support/test_support.h"

namespace geom_test {

// Drops one reference at the end of the scope.
class Obj {
  public:
    explicit Obj(GEOMobj* o = nullptr) : o_(o) {}
    ~Obj() { GEOMdestroy_obj(o_); }
    Obj(const Obj&) = delete;
    Obj& operator=(const Obj&) = delete;
    GEOMobj* operator->() const { return o_; }
    GEOMobj* get() const { return o_; }
    void reset(GEOMobj* o) {
        GEOMdestroy_obj(o_);
        o_ = o;
    }

  private:
    GEOMobj* o_;
};

// A malloc'd copy, for operations that take arrays over.
template <typename T>
T* heap(const std::vector<T>& v) {
    auto* p = static_cast<T*>(std::malloc(v.size() * sizeof(T) + 8));
    if (!v.empty()) std::memcpy(p, v.data(), v.size() * sizeof(T));
    return p;
}

// The captured library lines ("GEOM error: ..."), each without its final newline.
inline std::vector<std::string> lines(const kt_test::Capture& c) {
    std::vector<std::string> out;
    for (const auto& r : c.records()) {
        std::string t = r.text;
        while (!t.empty() && t.back() == '\n') t.pop_back();
        out.push_back(t);
    }
    return out;
}

inline std::vector<float> list_of(const GEOMvert_list& l) {
    return std::vector<float>(l.l, l.l + 3 * l.n);
}
inline std::vector<int64_t> words_of(const int64_t* w, int64_t n) {
    return std::vector<int64_t>(w, w + n);
}
// The words of a 0-terminated polygon list, the 0 included.
inline std::vector<int64_t> plist_words(const int64_t* w) {
    std::vector<int64_t> out;
    int64_t at = 0;
    while (w[at] > 0) at += w[at] + 1;
    out.assign(w, w + at + 1);
    return out;
}

}  // namespace geom_test
