// Gathers: every data type through every shape of gather (in order, through a list, fewer or
// more values per element than the source holds), where the result's memory comes from, counted
// lists, and the conversions between float and byte colours with their limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/dtype.h"
#include "platform/base/err_capture.h"
#include "platform/base/thread_pool.h"
#include "platform/base/util_type.h"
#include "src/gd/scene/gd_cache.h"
#include "src/gd/scene/gd_geom.h"
#include "tests/gd/gd_cache_test_util.h"
#include "tests/support/test_support.h"

namespace {

// Source element k (values 3k+1 ... in steps of one) of each type, with a scale that shows the
// whole width of the type is copied (negative for signed types, beyond 32 bits for long).
struct GaType {
    int code;
    // Value k of a source is the scale times k + 1, so dividing by the scale gets the position
    // back. Products and quotients are exact in double, which is why the tests can compare with
    // plain equality.
    double scale;
};
// The sources are nine values long, and nine times each scale still fits its type: 243 for bytes,
// -27009 for shorts, -1800000009 for ints. A tenth byte value would be 270 and overflow. The
// double scale lies beyond the range of float, so a copy by way of float would show up as
// infinity.
const GaType kGaTypes[] = {
    {DTYPE_CHAR, -11},   {DTYPE_BYTE, 27},        {DTYPE_SHORT, -3001}, {DTYPE_INT, -200000001},
    {DTYPE_FLOAT, 0.25}, {DTYPE_DOUBLE, 0x1p600}, {DTYPE_LONG, 3e12},   {9, 13},  // 9: as bytes
};

// Codes outside the range from DTYPE_CHAR to DTYPE_LONG count as one byte wide, matching the
// fallback to DTYPE_BYTE in ga_source and ga_read. The three must agree, or the offsets and the
// conversions would drift apart.
int ga_size(int code) {
    return code >= DTYPE_CHAR && code <= DTYPE_LONG ? DTYPEtype_size_of(code) : 1;
}

// Values 1..n times the scale, in the type (bytes for codes beyond the types).
std::vector<unsigned char> ga_source(const GaType& t, int n) {
    const int size = ga_size(t.code);
    const int as = t.code >= DTYPE_CHAR && t.code <= DTYPE_LONG ? t.code : DTYPE_BYTE;
    std::vector<unsigned char> out(static_cast<size_t>(n * size));
    for (int k = 0; k < n; ++k) UTILdouble_to_type(out.data() + k * size, t.scale * (k + 1), as);
    return out;
}

// The gathered values divided by the scale: 1..n name source values, 0 a zero fill.
std::vector<double> ga_read(const GaType& t, const void* p, int n) {
    const int size = ga_size(t.code);
    const int as = t.code >= DTYPE_CHAR && t.code <= DTYPE_LONG ? t.code : DTYPE_BYTE;
    std::vector<double> out;
    // A zero fill divided by a negative scale gives -0.0, which still compares equal to the 0 in
    // the expected lists.
    for (int k = 0; k < n; ++k)
        out.push_back(UTILtype_to_double(as, static_cast<const char*>(p) + k * size) / t.scale);
    return out;
}

// Each pairing of type and shape is gathered twice, once into memory the call allocates and once
// into an array of the test, and both results must match the same list.
TEST(CvSvcGather, EveryTypeThroughEveryShape) {
    struct Shape {
        const char* what;
        // Elements gathered. With a list this is also its length, and want holds count * n_out
        // values.
        int64_t count;
        std::vector<int64_t> list;  // empty: in order
        // Values from the start of one source element to the start of the next, while n_out is the
        // number written per element. Values past n_out are dropped, and places past step are
        // filled with zeros.
        int step;
        int n_out;
        std::vector<double> want;
    };
    // Index i of a list starts at value i * step, so with step 3 the list {2, 0} starts at the 7th
    // and the 1st value, and two of each give 7, 8, 1, 2. In "one of four, in order" the last
    // element starts at the 9th and final source value, so a gather reading all four values of it
    // would run past the source.
    const Shape shapes[] = {
        {"three by three in order", 3, {}, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"3D into 2D drops z", 2, {2, 0}, 3, 2, {7, 8, 1, 2}},
        {"2D into 3D adds z 0", 2, {1, 3}, 2, 3, {3, 4, 0, 7, 8, 0}},
        {"single values through a list", 3, {0, 2, 1}, 1, 1, {1, 3, 2}},
        {"triples through a list, repeated",
         4,
         {2, 1, 0, 2},
         3,
         3,
         {7, 8, 9, 4, 5, 6, 1, 2, 3, 7, 8, 9}},
        {"pairs through a list", 2, {3, 0}, 2, 2, {7, 8, 1, 2}},
        {"quadruples in order", 2, {}, 4, 4, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"one of four, in order", 3, {}, 4, 1, {1, 5, 9}},
        {"more than twice as many out", 1, {2}, 3, 7, {7, 8, 9, 0, 0, 0, 0}},
    };
    for (const GaType& t : kGaTypes) {
        const std::vector<unsigned char> src = ga_source(t, 9);
        for (const Shape& s : shapes) {
            SCOPED_TRACE(std::string(s.what) + ", type " + std::to_string(t.code));
            // An empty list has to become a null pointer, since that is what asks for the elements
            // in order.
            const int64_t* list = s.list.empty() ? nullptr : s.list.data();
            // The last field of GDgather_to is 1 here, which puts the result on the heap, so the
            // test has to free it.
            void* out = GDgather(GDgather_to{nullptr, nullptr, nullptr, 1},
                                 GDgather_from{src.data(), s.count, list, s.step, s.n_out}, t.code);
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(ga_read(t, out, static_cast<int>(s.want.size())), s.want);
            // Into the caller's array, past which nothing is written.
            std::vector<unsigned char> mine(
                (s.want.size() + 1) * static_cast<size_t>(ga_size(t.code)), 0xee);
            // The array is one element longer than the result and starts out as 0xee throughout,
            // so the zero fills must really be written and the last byte shows whether the gather
            // ran over. The return value is the caller's own pointer, not a new block.
            EXPECT_EQ(GDgather(GDgather_to{nullptr, nullptr, mine.data(), 0},
                               GDgather_from{src.data(), s.count, list, s.step, s.n_out}, t.code),
                      mine.data());
            EXPECT_EQ(ga_read(t, mine.data(), static_cast<int>(s.want.size())), s.want);
            EXPECT_EQ(mine.back(), 0xee);
            std::free(out);
        }
    }
}

// Gathers of a large primitive run in stretches on the pool: every shape gives the values of
// the gather on one thread, whatever the thread count.
TEST(CvSvcGather, LargeGathersAreTheSameOnAnyThreadCount) {
    // The thread count outlives this test, so it is kept here and put back at the end for the
    // tests that follow.
    const int kept = kt::thread_count();
    const int64_t count = 300007;  // several stretches and a short last one
    const int64_t nsrc = 100000;
    std::vector<float> src(static_cast<size_t>(3 * nsrc));
    // The values are all different and none is zero, so a misplaced element or a wrong zero fill
    // cannot pass unseen. The largest, 150000.5, is still exact in a float.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i) * 0.5f + 1.0f;
    std::vector<int64_t> list(static_cast<size_t>(count));
    // 7919 shares no factor with 100000, so each 100000 entries in a row visit every source
    // element once in scattered order: 0, 7919, 15838, and 2947 at i = 13. The list is longer than
    // the source, so elements repeat.
    for (int64_t i = 0; i < count; ++i) list[static_cast<size_t>(i)] = (i * 7919) % nsrc;
    struct Shape {
        const char* what;
        bool listed;
        int step, n_out;
        int64_t count;
    };
    const Shape shapes[] = {
        {"three through a list", true, 3, 3, count},
        {"two of three through a list", true, 3, 2, count},
        {"three in order", false, 3, 3, nsrc},
        {"two of three in order", false, 3, 2, nsrc},
        {"two in order, zero-filled to three", false, 2, 3, nsrc},
    };
    for (const Shape& sh : shapes) {
        SCOPED_TRACE(sh.what);
        // Gathers the shape with the given number of threads and returns a copy of the result, so
        // the heap block can be freed at once. A null result becomes an empty vector, which the
        // size check below catches.
        auto run = [&](int threads) {
            kt::set_thread_count(threads);
            void* p = GDgather(GDgather_to{nullptr, nullptr, nullptr, 1},
                               GDgather_from{src.data(), sh.count, sh.listed ? list.data() : nullptr,
                                             sh.step, sh.n_out},
                               DTYPE_FLOAT);
            std::vector<float> out;
            if (p) out.assign(static_cast<float*>(p), static_cast<float*>(p) + sh.count * sh.n_out);
            std::free(p);
            return out;
        };
        // One thread gives the reference the other counts are compared with.
        const std::vector<float> want = run(1);
        ASSERT_EQ(want.size(), static_cast<size_t>(sh.count * sh.n_out));
        // Equal results could all be wrong in the same way, so the last element is also checked
        // against the source itself. Through the list, k = 300006 picks element 47514, whose first
        // value is src[142542].
        const int64_t k = sh.count - 1;
        const int64_t from = sh.listed ? list[static_cast<size_t>(k)] : k;
        EXPECT_EQ(want[static_cast<size_t>(k * sh.n_out)], src[static_cast<size_t>(from * sh.step)]);
        for (int threads : {2, 5, 8}) {
            SCOPED_TRACE(threads);
            EXPECT_EQ(run(threads), want);
        }
    }
    kt::set_thread_count(kept);
}

// The list carries its own length in front: {2, 2, 0} means two indices, 2 and 0. With two values
// per element these start at src[4] and src[0], giving 5, 6, 1, 2.
TEST(CvSvcGather, ACountedListGivesItsCountAndIndices) {
    const float src[6] = {1, 2, 3, 4, 5, 6};
    // The sign of the count does not matter: -2 also gathers two elements.
    for (int64_t n : {2, -2}) {
        const int64_t counted[3] = {n, 2, 0};
        auto* out = static_cast<float*>(
            GDgather_list(nullptr, nullptr, nullptr, counted, src, DTYPE_FLOAT, 2, 2, 1));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{5, 6, 1, 2}));
        std::free(out);
    }
    const int64_t empty[1] = {0};
    EXPECT_EQ(GDgather_list(nullptr, nullptr, nullptr, empty, src, DTYPE_FLOAT, 2, 2, 1), nullptr);
    // A null list gives nothing here, whereas for GDgather it means all elements in order.
    EXPECT_EQ(GDgather_list(nullptr, nullptr, nullptr, nullptr, src, DTYPE_FLOAT, 2, 2, 1),
              nullptr);
}

// Where the memory of a gather comes from.
class CvSvcGatherMemory : public ::testing::Test {
  protected:
    // Runs before the members are destroyed, so the objects are still there when their caches are
    // freed. A test must not free arena memory itself.
    void TearDown() override {
        for (GDobject* o : made_) GDobject_free_cache(o);
    }
    GDobject* object(int cached) {
        GDobject* o = objects_.make(cached);
        made_.push_back(o);
        return o;
    }
    // Walks the chain of arena blocks and looks only at the part handed out so far, from base up
    // to but not including next_free. An object without a cache for the renderer gives false.
    static bool in_arena(const GDcache* c, const void* p) {
        for (const GDcache_arena* a = c ? c->arena : nullptr; a; a = a->next)
            if (p >= static_cast<const void*>(a->base) &&
                p < static_cast<const void*>(a->next_free))
                return true;
        return false;
    }
    cache_test::Scene scene_;
    cache_test::Objects objects_;
    std::vector<GDobject*> made_;
};

TEST_F(CvSvcGatherMemory, TheArenaOfACachedObjectElseTheHeap) {
    const float src[6] = {1, 2, 3, 4, 5, 6};
    // An object keeps one cache per renderer, and this is the index of the one the scene's view
    // uses.
    const int slot = scene_.view.renderer;
    GDobject* cached = object(1);
    void* p = GDgather(GDgather_to{cached, &scene_.state, nullptr, 0},
                       GDgather_from{src, 2, nullptr, 3, 3}, DTYPE_FLOAT);
    ASSERT_NE(p, nullptr);
    // This pointer lies inside an arena block, so unlike the heap results below it is never passed
    // to free.
    EXPECT_TRUE(in_arena(cached->cache[slot], p));
    // The heap flag wins over the arena.
    void* h = GDgather(GDgather_to{cached, &scene_.state, nullptr, 1},
                       GDgather_from{src, 2, nullptr, 3, 3}, DTYPE_FLOAT);
    EXPECT_FALSE(in_arena(cached->cache[slot], h));
    std::free(h);
    // Objects that are not cached, no object, and views beyond the cached renderers: the heap.
    GDobject* plain = object(0);
    void* q = GDgather(GDgather_to{plain, &scene_.state, nullptr, 0},
                       GDgather_from{src, 2, nullptr, 3, 3}, DTYPE_FLOAT);
    // The gather must not even have started a cache for this object.
    EXPECT_EQ(plain->cache[slot], nullptr);
    std::free(q);
    std::free(GDgather(GDgather_to{nullptr, nullptr, nullptr, 0},
                       GDgather_from{src, 2, nullptr, 3, 3}, DTYPE_FLOAT));
    cache_test::Scene beyond(9);
    GDobject* other = object(1);
    std::free(GDgather(GDgather_to{other, &beyond.state, nullptr, 0},
                       GDgather_from{src, 2, nullptr, 3, 3}, DTYPE_FLOAT));
    for (const GDcache* c : other->cache) EXPECT_EQ(c, nullptr);
}

// The result is null in each case, even when the caller passes an array, so null here means
// nothing was gathered. The object is a cached one, so an allocation made too early would leave a
// cache behind for the check at the end.
TEST_F(CvSvcGatherMemory, NothingToGatherTakesNoMemory) {
    const float src[3] = {1, 2, 3};
    const int64_t list[1] = {0};
    float mine[3] = {9, 9, 9};
    GDobject* o = object(1);
    struct Case {
        const char* what;
        int64_t count;
        const void* src;
        void* dst;
    };
    const Case cases[] = {
        {"count 0", 0, src, nullptr},
        {"count 0 into the caller's", 0, src, mine},
        {"no source", 1, nullptr, nullptr},
        {"a negative count", -1, src, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GDgather(GDgather_to{o, &scene_.state, c.dst, 0},
                           GDgather_from{c.src, c.count, list, 3, 3}, DTYPE_FLOAT),
                  nullptr);
        EXPECT_EQ(
            GDgather_convert(GDgather_to{o, &scene_.state, c.dst, 0},
                             GDgather_from{c.src, c.count, list, 3, 3}, DTYPE_FLOAT, DTYPE_BYTE),
            nullptr);
    }
    for (const GDcache* c : o->cache) EXPECT_EQ(c, nullptr);
    // The caller's array keeps what it held before.
    EXPECT_EQ(mine[0], 9.0f);
}

// ---- float and byte colours ----

TEST(CvSvcGatherConvert, FloatsBecomeBytesWithinTheirRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float src[] = {1.0f,  0.5f, 0.999f, 0.0f, 1.0f / 256, 0.75f,
                         -0.5f, nan,  300.0f, -inf, inf};
    const int n = static_cast<int>(std::size(src));
    auto* out = static_cast<uint8_t*>(GDgather_convert(GDgather_to{nullptr, nullptr, nullptr, 1},
                                                       GDgather_from{src, n, nullptr, 1, 1},
                                                       DTYPE_FLOAT, DTYPE_BYTE));
    ASSERT_NE(out, nullptr);
    // The values are scaled by 256, cut to a whole number and held within 0 to 255: 0.75 gives 192
    // where a scale of 255 would give 191, and 1.0 gives 256, held to 255. Negative values and NaN
    // become 0, and infinities go to the nearer end.
    EXPECT_EQ(std::vector<int>(out, out + n),
              (std::vector<int>{255, 128, 255, 0, 1, 192, 0, 0, 255, 0, 255}));
    std::free(out);
}

TEST(CvSvcGatherConvert, PackedColoursBecomeFloatColoursAndAlphas) {
    // Two vertices of alpha, red, green, blue.
    const uint8_t argbs[8] = {255, 0, 51, 255, 102, 204, 0, 153};
    const int64_t list[2] = {1, 0};
    struct Case {
        const char* what;
        int64_t count;
        const int64_t* list;
        const uint8_t* src;
        int step;
        int n_out;
        std::vector<float> want;
    };
    // Bytes are divided by 255, so 51 becomes 0.2 and 255 becomes 1. Starting at argbs + 1 with a
    // step of 4 skips the alpha of each vertex, and the last element then ends exactly at the end
    // of the array. The third case reads the same bytes as triples, so its list {1, 0} starts at
    // bytes 3 and 0.
    const Case cases[] = {
        {"colours of packed bytes", 2, nullptr, argbs + 1, 4, 3, {0, 0.2f, 1, 0.8f, 0, 0.6f}},
        {"alphas of packed bytes", 2, nullptr, argbs, 4, 1, {1, 0.4f}},
        {"RGB bytes through a list", 2, list, argbs, 3, 3, {1, 0.4f, 0.8f, 1, 0, 0.2f}},
        {"one byte into three", 1, nullptr, argbs, 1, 3, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* out = static_cast<float*>(GDgather_convert(
            GDgather_to{nullptr, nullptr, nullptr, 1},
            GDgather_from{c.src, c.count, c.list, c.step, c.n_out}, DTYPE_BYTE, DTYPE_FLOAT));
        ASSERT_NE(out, nullptr);
        const std::vector<float> got(out, out + c.want.size());
        // The division may differ from the written constant in the last bits, hence the comparison
        // with a tolerance.
        for (size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], c.want[i]) << i;
        std::free(out);
    }
    // Float colours back into bytes through a list, one value fewer than the source holds.
    const float rgb[6] = {0.25f, 0.5f, 1.0f, 0.0f, 0.125f, 0.75f};
    uint8_t bytes[4] = {};
    EXPECT_EQ(GDgather_convert(GDgather_to{nullptr, nullptr, bytes, 0},
                               GDgather_from{rgb, 2, list, 3, 2}, DTYPE_FLOAT, DTYPE_BYTE),
              bytes);
    // Element 1 comes first and gives 0.0 and 0.125, then element 0 gives 0.25 and 0.5. The third
    // value of each is left out.
    EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{0, 32, 64, 128}));
}

TEST(CvSvcGatherConvert, OtherTypePairsAreRefused) {
    const float src[2] = {1, 2};
    // Pairs of equal types are refused as well, and so is char, although it is as wide as a byte.
    const int pairs[][2] = {{DTYPE_SHORT, DTYPE_FLOAT}, {DTYPE_FLOAT, DTYPE_FLOAT},
                            {DTYPE_BYTE, DTYPE_BYTE},   {DTYPE_DOUBLE, DTYPE_BYTE},
                            {DTYPE_FLOAT, DTYPE_INT},   {DTYPE_CHAR, DTYPE_FLOAT}};
    for (const auto& p : pairs) {
        // A fresh capture for each pair, set up before the call, so that the comparison below
        // demands exactly one report from this call alone.
        kt_test::Capture capture;
        EXPECT_EQ(GDgather_convert(GDgather_to{nullptr, nullptr, nullptr, 1},
                                   GDgather_from{src, 2, nullptr, 1, 1}, p[0], p[1]),
                  nullptr);
        EXPECT_EQ(kt_test::report_lines(capture.records()),
                  std::vector<std::string>{"GDgather_convert: Only byte and float types supported"})
            << p[0] << " to " << p[1];
    }
}

}  // namespace
