// The state stack: levels restore what was recorded in them, newest first, through the restore
// function recorded with each change; saved bytes of any size; nothing recorded while disabled
// or while a pop runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/gd/scene/gd_stack.h"
#include "src/gd/scene/gd_view.h"

namespace {

// What the restores were called with, in order.
std::vector<std::string>& stack_restores() {
    static std::vector<std::string> v;
    return v;
}

// A setter as a renderer binds it: the stack entry's restore calls the view's operation again
// with the old value (the bytes), here through the test's own setter.
int stack_test_set_bytes(GDrender_view* v, const char* name, int size, const unsigned char* old) {
    return GDstack_add(
        v, name,
        [](GDrender_view*, intptr_t value, const void* bytes) {
            const auto* b = static_cast<const unsigned char*>(bytes);
            stack_restores().push_back(std::to_string(value) + ":" +
                                       (b ? std::to_string(b[0]) : std::string("none")));
        },
        size, size, old);
}

int g_width = 0;

// The line width as a recorded setter: the restore sets it back through the same setter, which
// records nothing while the stack pops.
int stack_test_set_width(GDrender_view* v, int width) {
    GDstack_add(
        v, "state_set_line_width",
        [](GDrender_view* w, intptr_t old, const void*) {
            stack_test_set_width(w, static_cast<int>(old));
        },
        g_width, 0, nullptr);
    g_width = width;
    return 1;
}

class Stack : public ::testing::Test {
  protected:
    void SetUp() override {
        stack_restores().clear();
        g_width = 0;
        view_ = std::make_unique<GDview>();
        ASSERT_EQ(GDstack_create(view_.get()), 1);
        stack_ = view_->stack;
    }
    void TearDown() override { GDstack_delete(view_.get()); }

    std::unique_ptr<GDview> view_;
    GDstack* stack_ = nullptr;
};

TEST_F(Stack, APopRestoresEveryChangeOfItsLevelNewestFirstAndGivesTheBytesBack) {
    const unsigned char a[12] = {12}, b[4] = {4}, c[128] = {128};
    GDstack_push(view_.get());
    stack_test_set_bytes(view_.get(), "a", 12, a);
    stack_test_set_bytes(view_.get(), "b", 4, b);
    stack_test_set_bytes(view_.get(), "c", 128, c);
    EXPECT_EQ(stack_->used, 16 + 8 + 128);
    GDstack_pop(view_.get());
    EXPECT_EQ(stack_restores(), (std::vector<std::string>{"128:128", "4:4", "12:12"}));
    EXPECT_EQ(stack_->used, 0);
    EXPECT_EQ(stack_->count, 0);
    EXPECT_EQ(stack_->depth, 0);
}

TEST_F(Stack, NestedLevelsRestoreTheInnerChangesAtTheFirstPop) {
    GDstack_push(view_.get());
    stack_test_set_width(view_.get(), 2);
    GDstack_push(view_.get());
    stack_test_set_width(view_.get(), 5);
    stack_test_set_width(view_.get(), 7);
    GDstack_pop(view_.get());
    EXPECT_EQ(g_width, 2);
    GDstack_pop(view_.get());
    EXPECT_EQ(g_width, 0);
    // The restores ran while popping and recorded nothing.
    EXPECT_EQ(stack_->count, 0);
}

// An entry keeps its own copy of the name, one per name, whatever becomes of the caller's
// text afterwards.
TEST_F(Stack, EachEntryKeepsItsNameThoughTheCallersTextChanges) {
    char text[32];
    GDstack_push(view_.get());
    std::strcpy(text, "state_set_color");
    GDstack_add(view_.get(), text, nullptr, 1, 0, nullptr);
    std::strcpy(text, "state_set_font");
    GDstack_add(view_.get(), text, nullptr, 2, 0, nullptr);
    GDstack_add(view_.get(), "state_set_color", nullptr, 3, 0, nullptr);
    std::strcpy(text, "changed");
    ASSERT_EQ(stack_->count, 4);
    EXPECT_STREQ(stack_->entries[1].name, "state_set_color");
    EXPECT_STREQ(stack_->entries[2].name, "state_set_font");
    EXPECT_EQ(stack_->entries[3].name, stack_->entries[1].name);
    GDstack_pop(view_.get());
    EXPECT_EQ(stack_->count, 0);
}

TEST_F(Stack, TheHundredAndFirstEntryDoublesTheRoom) {
    GDstack_push(view_.get());
    for (int i = 0; i < 99; ++i) stack_test_set_width(view_.get(), i);
    EXPECT_EQ(stack_->count, 100);
    EXPECT_EQ(stack_->capacity, 100);
    stack_test_set_width(view_.get(), 100);
    EXPECT_EQ(stack_->capacity, 200);
    GDstack_pop(view_.get());
    EXPECT_EQ(g_width, 0);
}

TEST_F(Stack, AnEntryLargerThanOneGrowthStepIsKeptWhole) {
    // One entry of 3000 bytes needs three steps of 1024: the buffer must hold it whole.
    std::vector<unsigned char> big(3000);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<unsigned char>(i * 7);
    GDstack_push(view_.get());
    const unsigned char small[8] = {9};
    stack_test_set_bytes(view_.get(), "small", 8, small);
    static std::vector<unsigned char> seen;
    seen.clear();
    GDstack_add(
        view_.get(), "big",
        [](GDrender_view*, intptr_t, const void* bytes) {
            const auto* p = static_cast<const unsigned char*>(bytes);
            seen.assign(p, p + 3000);
        },
        0, 3000, big.data());
    EXPECT_GE(stack_->buf_capacity, stack_->used);
    EXPECT_EQ(stack_->used, 8 + 3000);
    GDstack_pop(view_.get());
    EXPECT_EQ(seen, big);
    EXPECT_EQ(stack_restores(), std::vector<std::string>{"8:9"});
}

TEST_F(Stack, APopWithoutAPushChangesNothing) {
    EXPECT_EQ(GDstack_pop(view_.get()), 0);
    EXPECT_EQ(stack_->depth, 0);
    EXPECT_EQ(stack_->count, 0);
}

TEST_F(Stack, ChangesWhileDisabledAreNotRecordedButLevelsStillPair) {
    GDstack_push(view_.get());
    stack_test_set_width(view_.get(), 3);
    GDstack_set_enabled(view_.get(), 0);
    GDstack_push(view_.get());
    stack_test_set_width(view_.get(), 4);
    GDstack_pop(view_.get());
    // The inner pop stopped at its own level, not at the outer one.
    EXPECT_EQ(g_width, 4);
    EXPECT_EQ(stack_->depth, 1);
    GDstack_set_enabled(view_.get(), 1);
    GDstack_pop(view_.get());
    EXPECT_EQ(g_width, 0);
}

}  // namespace
