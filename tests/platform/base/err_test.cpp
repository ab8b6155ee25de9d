#include "platform/base/err.h"
#include "platform/base/err_capture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

namespace {

class ErrTest : public ::testing::Test {
  protected:
    void SetUp() override { ERRcapture_start(); }
    void TearDown() override {
        ERRcapture_stop();
        ERRset_yesno_dialog_handler(nullptr);
        ERRset_outofmem_dialog_handler(nullptr);
        ERRset_outofmem_retry_limit(3);
        ERRset_yesno_test_answer(-1);
        ERRset_report_lines(nullptr);
    }
};

TEST_F(ErrTest, ZeroArgumentsTakesTheTextLiterally) {
    // A file name with '%' must not be read as a conversion.
    ERRerror("read_field", 0, ERR_ERROR, "cannot open /data/100%s_%n.fld");
    ERRerror("read_field", 2, ERR_ERROR, "bad value %d in %s", 7, "a.fld");
    auto got = ERRcapture_stop();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].routine, "read_field");
    EXPECT_EQ(got[0].flags, ERR_ERROR);
    EXPECT_EQ(got[0].text, "cannot open /data/100%s_%n.fld");
    EXPECT_EQ(got[1].text, "bad value 7 in a.fld");
}

TEST_F(ErrTest, SquashedReportsNothingAndIsRestoredByScope) {
    {
        ErrSquash squash;
        ERRerror("x", 0, ERR_ERROR, "hidden");
        ERRverror("x", ERR_WARNING, "hidden %d", 1);
    }
    EXPECT_EQ(ERRerror_squashed.load(), 0);
    ERRverror("", 0x60, "shown %s", "now");
    auto got = ERRcapture_stop();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "shown now");
    EXPECT_EQ(got[0].flags, 0x60);
}

TEST_F(ErrTest, ContextIsAttachedWhilePushed) {
    ERRpush_error_ctx(0, "parse_v obj: a.b", 0);
    ERRerror("OMparse_buffer", 0, ERR_ERROR, "syntax error");
    ERRpop_error_ctx(0, 0);
    ERRerror("OMparse_buffer", 0, ERR_ERROR, "after");
    auto got = ERRcapture_stop();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].context, "parse_v obj: a.b");
    EXPECT_EQ(got[1].context, "");
}

TEST_F(ErrTest, ReceiverGetsMessagesInsteadOfStandardError) {
    ERRcapture_stop();  // receivers see what is not captured
    struct Seen {
        std::vector<std::string> lines;
    } seen;
    auto fn = +[](void* arg, const char* message) {
        static_cast<Seen*>(arg)->lines.emplace_back(message);
        return 1;
    };
    ERRpush_error_dlg(fn, 0, &seen);
    ERRerror("mod", 1, ERR_ERROR, "value %s", "v");
    ERRpop_error_dlg(fn);
    ASSERT_EQ(seen.lines.size(), 1u);
    EXPECT_NE(seen.lines[0].find("mod"), std::string::npos);
    EXPECT_NE(seen.lines[0].find("value v"), std::string::npos);
    ERRcapture_start();
}

TEST_F(ErrTest, ReportsFromThreadsAreAllKeptWhole) {
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < 200; ++i) ERRerror("worker", 2, ERR_ERROR, "t%d i%d", t, i);
        });
    }
    for (auto& w : workers) w.join();
    auto got = ERRcapture_stop();
    ASSERT_EQ(got.size(), 800u);
    for (const auto& r : got) EXPECT_EQ(r.text[0], 't');
}

// What fn writes on the process's standard error.
std::string standardErrorOf(const std::function<void()>& fn) {
    std::fflush(stderr);
    char name[] = "/tmp/kt-err-test-XXXXXX";
    int fd = ::mkstemp(name);
    if (fd < 0) return "<no file>";
    int saved = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    fn();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(fd);
    std::ifstream in(name);
    std::ostringstream text;
    text << in.rdbuf();
    std::remove(name);
    return text.str();
}

TEST(ErrOneLine, FoldsEveryTextIntoOneReadableLine) {
    struct Case {
        const char* text;
        const char* line;
    } cases[] = {
        {"cannot open \"a.fld\": No such file or directory",
         "cannot open \"a.fld\": No such file or directory"},
        {"Error in read_ucd: can't read file:\n/data/a.inp\n",
         "Error in read_ucd: can't read file: /data/a.inp"},
        {"first\nsecond\r\nthird\rfourth", "first; second; third; fourth"},
        {"  Done.\n\n\t next line \n\n", "Done. next line"},
        {"a\tb", "a b"},
        {"name\x1b[31mred\x7f", "name?[31mred?"},
        {"出力データ\nです", "出力データ; です"},
        {"", ""},
        {"\n \n", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ERRone_line(c.text), c.line) << c.text;
}

// Headless: each report is one line on standard error, receivers or not; the capture of tests
// is unchanged, and switching the form off brings the dialog's form back.
TEST_F(ErrTest, ReportLinesReachStandardErrorOneEach) {
    ERRcapture_stop();
    struct Seen {
        std::vector<std::string> messages;
    } seen;
    auto receiver = +[](void* arg, const char* message) {
        static_cast<Seen*>(arg)->messages.emplace_back(message);
        return 1;
    };
    ERRset_report_lines("keltrova");
    std::string err = standardErrorOf([&] {
        ERRerror("KTreader_update", 1, ERR_ERROR, "cannot open \"%s\"", "x\ny.fld");
        ERRverror("print_field", ERR_WARNING, "kept");
        ERRverror("", ERR_NOTICE, "two\nlines");
        ERRpush_error_ctx(0, "parse_v obj: a.b", 0);
        ERRerror("OMparse", 0, 0, "syntax error\n");
        ERRpop_error_ctx(0, 0);
        ERRpush_error_dlg(receiver, 0, &seen);
        ERRerror("mod", 0, ERR_ERROR, "to the receiver too");
        ERRpop_error_dlg(receiver);
        {
            ErrSquash squash;
            ERRerror("hidden", 0, ERR_ERROR, "squashed");
        }
    });
    EXPECT_EQ(err,
              "keltrova: error: KTreader_update: cannot open \"x; y.fld\"\n"
              "keltrova: warning: print_field: kept\n"
              "keltrova: notice: two; lines\n"
              "keltrova: error: parse_v obj: a.b: OMparse: syntax error\n"
              "keltrova: error: mod: to the receiver too\n");
    ASSERT_EQ(seen.messages.size(), 1u);
    EXPECT_EQ(seen.messages[0], "--- Error detected in: mod: ---\nto the receiver too\n");

    ERRcapture_start();
    err = standardErrorOf([] { ERRerror("r", 0, ERR_ERROR, "a\nb"); });
    EXPECT_EQ(err, "");
    std::vector<ErrRecord> got = ERRcapture_stop();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].text, "a\nb");

    ERRset_report_lines(nullptr);
    err = standardErrorOf([] { ERRerror("r", 0, ERR_WARNING, "a\nb"); });
    EXPECT_EQ(err, "--- Warning detected in: r: ---\na\nb\n");
    ERRcapture_start();
}

// Headless, a condition met again and again (or by several objects alike) is one line for the
// whole run; so is a question answered at once. Lines that differ in any part all appear.
TEST_F(ErrTest, AHeadlessRunWritesEachLineOnce) {
    ERRcapture_stop();
    ERRset_report_lines("keltrova");
    const std::string err = standardErrorOf([] {
        for (int i = 0; i < 3; ++i) {
            ERRerror("UTILwrite_image", 1, ERR_ERROR, "cannot write \"%s\"", "a.png");
            ERRerror("UTILwrite_image", 1, ERR_ERROR, "cannot write \"%s\"", "b.png");
            ERRerror("UTILwrite_image", 1, ERR_WARNING, "cannot write \"%s\"", "a.png");
            ERRerror("other", 1, ERR_ERROR, "cannot write \"%s\"", "a.png");
            EXPECT_EQ(ERRsync_yesno_dialog(1, "Print Field", "OK to overwrite?"), 0);
        }
    });
    EXPECT_EQ(err,
              "keltrova: error: UTILwrite_image: cannot write \"a.png\"\n"
              "keltrova: error: UTILwrite_image: cannot write \"b.png\"\n"
              "keltrova: warning: UTILwrite_image: cannot write \"a.png\"\n"
              "keltrova: error: other: cannot write \"a.png\"\n"
              "Print Field: OK to overwrite? [no]\n");
    // Another program's lines (a new run of the sink) start afresh.
    ERRset_report_lines("kt_colour_bar");
    EXPECT_EQ(standardErrorOf([] { ERRerror("r", 0, ERR_ERROR, "again"); }),
              "kt_colour_bar: error: r: again\n");
    // With a window the dialog's form stays as it is, every time: the net is for lines only.
    ERRset_report_lines(nullptr);
    EXPECT_EQ(standardErrorOf([] {
                  ERRerror("r", 0, ERR_ERROR, "twice");
                  ERRerror("r", 0, ERR_ERROR, "twice");
              }),
              "--- Error detected in: r: ---\ntwice\n--- Error detected in: r: ---\ntwice\n");
    ERRcapture_start();
}

// What decides a run's exit status: errors count, warnings, notices and squashed reports do not,
// wherever the reports go.
TEST_F(ErrTest, OnlyReportedErrorsAreCounted) {
    struct Case {
        const char* what;
        std::function<void()> report;
        long counted;
    } cases[] = {
        {"an error", [] { ERRerror("r", 0, ERR_ERROR, "e"); }, 1},
        {"no severity", [] { ERRverror("r", 0, "e"); }, 1},
        {"an error flagged with more", [] { ERRverror("", 66, "e"); }, 1},
        {"a warning", [] { ERRerror("r", 0, ERR_WARNING, "w"); }, 0},
        {"a notice", [] { ERRverror("", 96, "n"); }, 0},
        {"a squashed error",
         [] {
             ErrSquash quiet;
             ERRerror("r", 0, ERR_ERROR, "e");
         },
         0},
        {"a printed text", [] { ERRprint(2, "Error: printed\n"); }, 0},
        {"an error from another thread",
         [] { std::thread([] { ERRerror("worker", 0, ERR_ERROR, "e"); }).join(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const long before = ERRerror_count();
        c.report();
        EXPECT_EQ(ERRerror_count() - before, c.counted);
    }
}

// A task run again and again on one object tells a persisting condition at its first run; a
// new condition is told at once, and one that went away and came back is told again.
TEST_F(ErrTest, ARepeatedTaskTellsAPersistingConditionOnce) {
    auto run = [](uint64_t key, std::vector<const char*> texts) {
        ERRcapture_start();
        {
            ErrRepeatScope scope(key);
            for (const char* t : texts) ERRerror("GDdraw_volume", 0, ERR_ERROR, t);
        }
        std::vector<std::string> told;
        for (const ErrRecord& r : ERRcapture_stop()) told.push_back(r.text);
        return told;
    };
    using Told = std::vector<std::string>;
    ERRcapture_stop();
    struct Step {
        const char* what;
        uint64_t key;
        std::vector<const char*> reported;
        Told told;
    } steps[] = {
        {"first run", 7, {"no mesh", "no data"}, {"no mesh", "no data"}},
        {"the same again", 7, {"no mesh", "no data"}, {}},
        {"one persists, one is new", 7, {"no data", "bad type"}, {"bad type"}},
        {"another object", 8, {"no data"}, {"no data"}},
        {"a clean run", 7, {}, {}},
        {"the condition back", 7, {"no data"}, {"no data"}},
        {"twice within one run", 9, {"x", "x"}, {"x"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(run(s.key, s.reported), s.told);
    }

    // A nested scope of the same key belongs to the outer one; another key's scope takes what
    // is reported while it is open, from any thread.
    ERRcapture_start();
    {
        ErrRepeatScope outer(7);
        {
            ErrRepeatScope inner(7);
            ERRerror("r", 0, ERR_ERROR, "no data");
        }
        {
            ErrRepeatScope other(8);
            std::thread([] { ERRerror("GDdraw_volume", 0, ERR_ERROR, "no data"); }).join();
        }
        ERRerror("r", 0, ERR_ERROR, "no data");
    }
    EXPECT_EQ(ERRcapture_stop().size(), 1u) << "only the first of the outer scope's";

    // An object that is gone is forgotten: a new one under its key starts afresh.
    ERRforget_repeats(9);
    EXPECT_EQ(run(9, {"x"}), Told{"x"});
    ERRcapture_start();
}

TEST_F(ErrTest, OutOfMemoryGivesUpAfterBoundedRetries) {
    ERRset_outofmem_retry_limit(2);
    EXPECT_TRUE(ERRout_of_memory("site A"));
    EXPECT_TRUE(ERRout_of_memory("site A"));
    EXPECT_FALSE(ERRout_of_memory("site A"));
    // A different site starts its own count.
    EXPECT_TRUE(ERRout_of_memory("site B"));
    auto got = ERRcapture_stop();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].routine, "ERRout_of_memory");
}

TEST_F(ErrTest, OutOfMemoryHandlerDecides) {
    static int calls;
    calls = 0;
    ERRset_outofmem_dialog_handler(+[](const char*, va_list) { return ++calls < 2 ? 1 : 0; });
    EXPECT_TRUE(ERRout_of_memory("x"));
    EXPECT_FALSE(ERRout_of_memory("x"));
    EXPECT_EQ(calls, 2);
}

TEST_F(ErrTest, YesNoWithoutHandlerAnswersAtOnceAndLeavesATrace) {
    EXPECT_EQ(ERRsync_yesno_dialog(1, "Overwrite", "File %s exists. Overwrite?", "a.stl"), 0);
    ERRset_yesno_test_answer(1);
    EXPECT_EQ(ERRsync_yesno_dialog(1, "Overwrite", "again"), 1);
    auto got = ERRcapture_stop();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].routine, "<stderr>");
    EXPECT_NE(got[0].text.find("File a.stl exists"), std::string::npos);

    ERRset_yesno_dialog_handler(+[](const char* caption, const char*, va_list) {
        return std::string(caption) == "yes please" ? 1 : 0;
    });
    EXPECT_EQ(ERRsync_yesno_dialog(1, "yes please", "q"), 1);
    EXPECT_EQ(ERRsync_yesno_dialog(1, "no", "q"), 0);
}

}  // namespace

namespace {

// Reports made while a hold is open (from any thread) are kept, counted and told only once let
// out, in their order and with their context; taken, they are neither told nor counted. A
// hold inside another lets out into the outer one; one that ends untouched lets out.
TEST_F(ErrTest, AHoldKeepsReportsUntilTheyAreLetOutOrTaken) {
    const long before = ERRerror_count();
    std::vector<ErrRecord> taken;
    {
        ErrHold outer;
        ERRpush_error_ctx(0, "reading s.v", 0);
        ERRerror("a", 0, ERR_WARNING, "first");
        ERRpop_error_ctx(0, 0);
        {
            ErrHold inner;
            std::thread([] { ERRerror("worker", 0, ERR_ERROR, "second"); }).join();
            inner.release();
        }
        {
            ErrHold dropped;
            ERRerror("b", 0, ERR_ERROR, "never told");
            EXPECT_EQ(dropped.take().size(), 1u);
        }
        EXPECT_TRUE(ERRcapture_peek().empty());
        EXPECT_EQ(ERRerror_count(), before);
        taken = outer.take();
    }
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].text, "first");
    EXPECT_EQ(taken[0].context, "reading s.v");
    EXPECT_EQ(taken[1].routine, "worker");
    EXPECT_TRUE(ERRis_error(taken[1].flags));
    EXPECT_FALSE(ERRis_error(taken[0].flags));
    EXPECT_TRUE(ERRcapture_peek().empty());

    ErrHold::report(taken);
    {
        ErrHold untouched;
        ERRerror("c", 0, ERR_NOTICE, "third");
    }
    const std::vector<ErrRecord> told = ERRcapture_stop();
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0].text, "first");
    EXPECT_EQ(told[0].context, "reading s.v");
    EXPECT_EQ(told[1].text, "second");
    EXPECT_EQ(told[2].text, "third");
    EXPECT_EQ(ERRerror_count(), before + 1);
}

}  // namespace
