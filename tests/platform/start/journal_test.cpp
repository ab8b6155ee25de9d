/*
 * Checks that a journal operation holds back method runs until it ends. The fixture makes a group
 * whose method watches two values and records its runs in the shared calls() list; the tests open
 * operations, set both values and count the runs. Operations nest and must end innermost first,
 * and only the outermost end lets the method run.
 */
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "tests/platform/start/start_test_util.h"

namespace {

using start_test::calls;
using start_test::RuntimeTest;

// A module whose method watches two values.
class JournalOpTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        ASSERT_EQ(OMparse_buffer(OMinst_obj,
                                 "group J { int a = 0; int b = 0; "
                                 "omethod upd(.a, .b) = \"test_upd\"; };",
                                 0),
                  1)
            << report_texts();
        // Drops any runs recorded while the group was made, so the counts cover only the tests'
        // own changes.
        calls().clear();
    }
    // Two separate sets, so outside an operation the method runs twice.
    static void set_both(int v) {
        OMset_int_val(obj("J.a"), v);
        OMset_int_val(obj("J.b"), v);
    }
};

TEST_F(JournalOpTest, AnOperationNotifiesOnceForEverythingSetInside) {
    struct Case {
        const char* name;
        bool bracket;
        size_t runs;
    };
    for (const Case& c : {Case{"bracketed", true, 1}, Case{"not bracketed", false, 2}}) {
        SCOPED_TRACE(c.name);
        calls().clear();
        OMjournal_op op;
        if (c.bracket) {
            ASSERT_EQ(OMstart_journal_op(0, &op), 1);
        }
        // The values go from 0 to 1 and then to 2, so each set is a real change in both cases.
        set_both(c.bracket ? 1 : 2);
        if (c.bracket) {
            EXPECT_TRUE(calls().empty());
            ASSERT_EQ(OMend_journal_op(&op), 1);
        }
        EXPECT_EQ(calls().size(), c.runs);
    }
    EXPECT_EQ(report_texts(), "");
}

TEST_F(JournalOpTest, NestedOperationsKeepTheOutermostTextAndNotifyAtTheOutermostEnd) {
    EXPECT_EQ(OMcurrent_journal_op_text(), nullptr);
    // Started without an OMjournal_op, so it is ended below by a call without one.
    ASSERT_EQ(OMstart_journal_op_exec("$save J > /tmp/j.v\n", 1), 1);
    OMjournal_op inner;
    ASSERT_EQ(OMstart_journal_op(0, &inner), 1);
    set_both(4);
    ASSERT_NE(OMcurrent_journal_op_text(), nullptr);
    EXPECT_STREQ(OMcurrent_journal_op_text(), "$save J > /tmp/j.v\n");

    ASSERT_EQ(OMend_journal_op(&inner), 1);
    EXPECT_TRUE(calls().empty());
    EXPECT_STREQ(OMcurrent_journal_op_text(), "$save J > /tmp/j.v\n");
    ASSERT_EQ(OMend_journal_op(), 1);
    ASSERT_EQ(calls().size(), 1u);
    // The one run, after both operations have ended, records the value set inside the inner one.
    EXPECT_EQ(calls()[0].x, 4);
    EXPECT_EQ(OMcurrent_journal_op_text(), nullptr);
    EXPECT_EQ(report_texts(), "");
}

TEST_F(JournalOpTest, UnbalancedEndsAreReportedAndCloseNothing) {
    EXPECT_EQ(OMend_journal_op(), 0);  // none open

    OMjournal_op outer;
    OMjournal_op inner;
    ASSERT_EQ(OMstart_journal_op(0, &outer), 1);
    ASSERT_EQ(OMstart_journal_op(0, &inner), 1);
    // The refused end leaves both operations open, which is why the inner one can still be ended
    // next.
    EXPECT_EQ(OMend_journal_op(&outer), 0);  // not the innermost
    ASSERT_EQ(OMend_journal_op(&inner), 1);
    EXPECT_EQ(OMend_journal_op(&inner), 0);  // ended twice
    set_both(6);
    EXPECT_TRUE(calls().empty());  // the outer operation is still open
    ASSERT_EQ(OMend_journal_op(&outer), 1);
    EXPECT_EQ(calls().size(), 1u);

    std::vector<ErrRecord> r = reports();
    // One report for each of the three refused ends: none open, not the innermost, and ended
    // twice.
    ASSERT_EQ(r.size(), 3u);
    for (const ErrRecord& e : r) EXPECT_EQ(e.routine, "OMend_journal_op");
}

}  // namespace
