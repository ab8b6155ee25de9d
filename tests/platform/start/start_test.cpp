/*
 * Checks start-up from the argument vector to the loaded definition files, and the exit functions
 * at the other end of a run. The start-up tests build a throwaway installation or a list of
 * folders in KT_V_PATH, then call OMpre_init, OMbase_init and OMfinish_init in that order, or just
 * the calls they need. Results are read from the object tree and from reports(), which empties the
 * capture each time, so every check sees only new messages. The exit tests share the list behind
 * ran(), except the last, which forks because the call under test ends the process.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/err_capture.h"
#include "platform/base/thread_pool.h"
#include "tests/platform/start/start_test_util.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using start_test::Pipe;
using start_test::RuntimeTest;

// An argument vector that owns its strings and can be changed after it was handed over.
struct Args {
    std::vector<std::string> text;
    // Points into the strings of text, so text must not grow, shrink or be replaced afterwards.
    // Changing characters in place is fine and shows through argv().
    std::vector<char*> ptrs;
    explicit Args(std::vector<std::string> t) : text(std::move(t)) {
        for (std::string& s : text) ptrs.push_back(s.data());
        // Ends the vector with a null, as main's argv does. argc() counts the strings only: 40
        // words make 41 pointers.
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text.size()); }
    char** argv() { return ptrs.data(); }
};

// An installation folder made by the test: the program would be <root>/bin/keltrova.
struct Installation {
    kt_test::TempDir root;
    // Only the path matters: no test creates this file, and the installation's root is worked out
    // from its name.
    std::string program() const { return root / "bin/keltrova"; }
    void add(const std::string& rel, const std::string& text) const {
        // Folders that already exist are accepted, so several files can go into the same one.
        fs::create_directories(fs::path(root / rel).parent_path());
        kt_test::writeFile(root / rel, text);
    }
};

class StartTest : public RuntimeTest {
  protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        // Variables set in the developer's shell would change which folders load and how many
        // threads run, so each test starts without them.
        env_.unset("XP_PATH");
        env_.unset("KT_V_PATH");
        env_.unset("KT_THREADS");
    }
    kt_test::EnvGuard env_;
};

// The threads of parallel loops come from the environment once, at start-up; a value that is no
// thread count is told once, naming the variable, and the machine's cores are used.
TEST_F(StartTest, TheThreadCountComesFromTheEnvironmentAtStartUp) {
    struct Case {
        const char* value;  // null: unset
        int threads;        // 0: the machine's cores
        bool told;
    };
    const Case cases[] = {{nullptr, 0, false}, {"3", 3, false}, {"auto", 0, false},
                          {"", 0, false},      {"1", 1, false}, {"many", 0, true},
                          {"-4", 0, true}};
    // The thread count outlives the test, so it is saved here and put back at the end.
    const int kept = kt::thread_count();
    Installation inst;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        // No row asks for 5, so a start-up that leaves the count alone fails the check below,
        // unless the machine happens to have five cores.
        kt::set_thread_count(5);
        if (c.value)
            env_.set("KT_THREADS", c.value);
        else
            env_.unset("KT_THREADS");
        Args args({inst.program()});
        ASSERT_EQ(OMpre_init(args.argc(), args.argv(), nullptr), 1);
        // A 0 in the table stands for the core count, so "many" and "-4" must give the same number
        // as an unset variable.
        EXPECT_EQ(kt::thread_count(), c.threads ? c.threads : kt::hardware_threads());
        const std::vector<ErrRecord> r = reports();
        ASSERT_EQ(r.size(), c.told ? 1u : 0u);
        if (c.told) {
            EXPECT_EQ(r[0].routine, "OMpre_init");
            EXPECT_NE(r[0].text.find("KT_THREADS \"" + std::string(c.value) + "\""),
                      std::string::npos)
                << r[0].text;
        }
    }
    kt::set_thread_count(kept);
}

TEST_F(StartTest, StartsInOrderAndLoadsTheInstallationsDefinitionsInNameOrder) {
    Installation inst;
    // Each file derives from the one before it in name order, so any other order fails.
    inst.add("v/40_last.v", "library L4 { L3.C C { step = 4; }; };\n");
    inst.add("v/10_shapes.v", "library L1 { group C { int step = 1; int n; }; };\n");
    inst.add("v/30_more.v", "library L3 { L2.C C { step = 3; }; };\n");
    inst.add("v/20_tools.v", "library L2 { L1.C C { step = 2; }; };\n");
    inst.add("v/notes.txt", "not V {{{");
    // A folder whose name ends in ".v" must be passed over, just like notes.txt, whose text would
    // not parse.
    fs::create_directories(inst.root / "v/old.v");

    // More arguments than a fixed vector would ever have held.
    std::vector<std::string> words{inst.program()};
    // With the program name this makes 40 arguments, the last being "-arg39" at index 39.
    for (int i = 1; i < 40; ++i) words.push_back("-arg" + std::to_string(i));
    Args args(words);
    OMstart_state* state = nullptr;
    ASSERT_EQ(OMpre_init(args.argc(), args.argv(), &state), 1);
    ASSERT_NE(state, nullptr);
    // Turns the caller's "-arg39" into "-Xrg39". The kept vector must still read "-arg39" below,
    // which proves that OMpre_init made its own copy.
    args.text[39][1] = 'X';  // the caller's strings are the caller's

    // The name and the state are set between the first two steps, and the checks below make sure
    // the later steps do not overwrite them.
    ASSERT_EQ(OMset_my_proc_name(OMstr_to_name("zedezud")), 1);
    ASSERT_EQ(OMset_init_state(4), 1);
    ASSERT_EQ(OMbase_init(args.argc(), args.argv()), 1);
    ASSERT_EQ(OMfinish_init(args.argc(), args.argv(), state), 1) << report_texts();
    EXPECT_EQ(report_texts(), "");

    EXPECT_EQ(OMget_my_proc_name(), OMstr_to_name("zedezud"));
    EXPECT_EQ(OMget_init_state(), 4);
    int argc = 0;
    char** kept = OMget_argv(&argc);
    ASSERT_EQ(argc, 40);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::string(kept[0]), inst.program());
    EXPECT_EQ(std::string(kept[39]), "-arg39");
    EXPECT_EQ(kept[40], nullptr);

    ASSERT_EQ(OMparse_buffer(OMinst_obj, "L4.C t;", 0), 1) << report_texts();
    // Each library overrides step in turn, 1, 2, 3 and then 4, so 4 shows that the whole chain
    // loaded. The member n is declared only in L1 and must come through all three derivations.
    EXPECT_EQ(ival("t.step"), 4);
    EXPECT_FALSE(OMis_null_obj(obj("t.n")));

    EXPECT_EQ(PCdelete_argv(), 1);
    EXPECT_EQ(OMget_argv(&argc), nullptr);
    // argc still held 40 from the earlier call, so the 0 must have been written by this one.
    EXPECT_EQ(argc, 0);
}

TEST_F(StartTest, DefinitionFoldersFromTheEnvironmentLoadFolderByFolder) {
    Installation inst;
    inst.add("v/a.v", "library Installed { int i; };\n");
    kt_test::TempDir dirs;
    // Folder order, not the order of the full paths: "zz_first" loads before "aa_second".
    fs::create_directories(dirs / "zz_first");
    fs::create_directories(dirs / "aa_second");
    kt_test::writeFile(dirs / "zz_first/x.v", "library A { group T { int v = 1; }; };\n");
    kt_test::writeFile(dirs / "aa_second/a.v", "library B { A.T U { v = 3; }; };\n");
    // The extra blanks are deliberate: leading, trailing and repeated spaces must not turn into
    // empty folder names.
    env_.set("KT_V_PATH", "  " + (dirs / "zz_first") + "   " + (dirs / "aa_second") + " ");

    Args args({inst.program()});
    ASSERT_EQ(OMpre_init(args.argc(), args.argv(), nullptr), 1);
    ASSERT_EQ(OMbase_init(args.argc(), args.argv()), 1);
    ASSERT_EQ(OMfinish_init(args.argc(), args.argv(), nullptr), 1) << report_texts();

    EXPECT_FALSE(OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "B.U", 1)));
    // The variable replaces the installation's own "v" folder instead of adding to it, so the
    // library there must be absent.
    EXPECT_TRUE(OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "Installed", 1)));
}

TEST_F(StartTest, AMissingFolderIsReportedAndTheOtherFoldersStillLoad) {
    struct Case {
        const char* name;
        bool from_environment;  // else the installation has no "v" folder
    };
    for (const Case& c : {Case{"environment", true}, Case{"installation", false}}) {
        SCOPED_TRACE(c.name);
        // Both cases share one SetUp, so the object tree is emptied here to keep the first case's
        // objects out of the second.
        OMtest_reset();
        Installation inst;
        kt_test::TempDir dirs;
        std::string missing = c.from_environment ? dirs / "absent" : inst.root / "v";
        if (c.from_environment) {
            fs::create_directories(dirs / "good");
            kt_test::writeFile(dirs / "good/g.v", "library Good { int g; };\n");
            env_.set("KT_V_PATH", missing + " " + (dirs / "good"));
        }
        Args args({inst.program()});
        ASSERT_EQ(OMpre_init(args.argc(), args.argv(), nullptr), 1);
        // One missing folder makes the result 0 even though the rest is loaded, so a 0 here does
        // not mean that nothing was defined.
        EXPECT_EQ(OMfinish_init(args.argc(), args.argv(), nullptr), 0);

        std::vector<ErrRecord> r = reports();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].routine, "OMfinish_init");
        EXPECT_NE(r[0].text.find("\"" + missing + "\""), std::string::npos) << r[0].text;
        if (c.from_environment) {
            EXPECT_FALSE(OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "Good.g", 1)));
        }
        // Left set, the variable would also steer the second case, which has to fall back to the
        // installation's folder.
        env_.unset("KT_V_PATH");
    }
}

TEST_F(StartTest, ABrokenFileIsReportedAndTheNextFileStillLoads) {
    kt_test::TempDir dir;
    kt_test::writeFile(dir / "a.v", "library Early { int e; };\n");
    kt_test::writeFile(dir / "b.v", "library Broken {\n  int ok;\n  int = ;\n};\n");
    kt_test::writeFile(dir / "c.v", "library Later { int l; };\n");
    env_.set("KT_V_PATH", dir.path());

    // OMfinish_init is called alone, with no arguments and no state: the folder from the
    // environment is enough to load from.
    EXPECT_EQ(OMfinish_init(0, nullptr, nullptr), 0);
    std::string texts = report_texts();
    // The broken declaration "int = ;" is on the third line of b.v, and the message must name both
    // the file and that line.
    EXPECT_NE(texts.find("b.v:3:"), std::string::npos) << texts;
    EXPECT_FALSE(OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "Early.e", 1)));
    EXPECT_FALSE(OMis_null_obj(OMfind_str_subobj(OMtempl_obj, "Later.l", 1)));
}

TEST_F(StartTest, BadArgumentVectorsAreReported) {
    char a0[] = "prog";
    char* with_hole[] = {a0, nullptr, nullptr};
    struct Case {
        int argc;
        char** argv;
    };
    // Three ways to be wrong: a negative count, no vector at all, and a null inside the count,
    // since with_hole has one string where argc says 2. Each must leave state null.
    for (const Case& c : {Case{-1, with_hole}, Case{2, nullptr}, Case{2, with_hole}}) {
        SCOPED_TRACE(c.argc);
        OMstart_state* state = nullptr;
        EXPECT_EQ(OMpre_init(c.argc, c.argv, &state), 0);
        EXPECT_EQ(state, nullptr);
        std::vector<ErrRecord> r = reports();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].routine, "OMpre_init");
    }
}

// ---- exit functions ----

std::vector<intptr_t>& ran() {
    // Exit functions receive only a pointer, so what they did is collected in a list that lives as
    // long as the process. A test has to clear it first.
    static std::vector<intptr_t> list;
    return list;
}

void record(void* arg) {
    // The pointer is just a small number in disguise and is never followed.
    ran().push_back(reinterpret_cast<intptr_t>(arg));
}

// Registers one more and runs the list again from inside a run.
void record_and_rerun(void* arg) {
    record(arg);
    OMadd_exit_func(record, reinterpret_cast<void*>(99));
    OMrun_exit_funcs();
}

TEST_F(StartTest, ExitFunctionsRunLatestFirstAndEachRegistrationOnce) {
    ran().clear();
    auto* one = reinterpret_cast<void*>(1);
    EXPECT_EQ(OMadd_exit_func(record, one), 1);
    EXPECT_EQ(OMadd_exit_func(record, reinterpret_cast<void*>(2)), 1);
    EXPECT_EQ(OMadd_exit_func(record_and_rerun, reinterpret_cast<void*>(3)), 1);
    EXPECT_EQ(OMadd_exit_func(record, one), 1);  // a second registration runs again

    OMrun_exit_funcs();
    // Latest first, the second registration of 1 runs, then record_and_rerun notes 3 and adds 99.
    // Its nested run takes 99, 2 and the first 1, so the outer run finds nothing left and no entry
    // runs twice.
    EXPECT_EQ(ran(), (std::vector<intptr_t>{1, 3, 99, 2, 1}));
    OMrun_exit_funcs();
    EXPECT_EQ(ran().size(), 5u);

    EXPECT_EQ(OMadd_exit_func(nullptr, one), 0);
    std::vector<ErrRecord> r = reports();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].routine, "OMadd_exit_func");
}

int g_exit_fd = -1;

void write_tag(void* arg) {
    const char* tag = static_cast<const char*>(arg);
    // Writes straight to the pipe, so the tags arrive whether or not the C streams are flushed.
    ssize_t n = write(g_exit_fd, tag, 1);
    (void)n;
}

TEST_F(StartTest, ProcessExitRunsTheExitFunctionsAndEndsWithTheStatus) {
    Pipe exits;
    Pipe out;
    ASSERT_GE(exits.wr, 0);
    ASSERT_GE(out.wr, 0);
    // Anything still buffered here would be copied into the child by fork and could be printed
    // twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        g_exit_fd = exits.wr;
        // The child's standard output now goes into the pipe, so the parent can check that the
        // buffered text was flushed on exit.
        dup2(out.wr, 1);
        OMadd_exit_func(write_tag, const_cast<char*>("a"));
        OMadd_exit_func(write_tag, const_cast<char*>("b"));
        std::fputs("pending output", stdout);  // still in the stream's buffer
        OMprocess_exit(0, 3);
    }
    // The parent has to drop its own write ends: a pipe reports its end only when no writer is
    // left, and read_all would otherwise keep waiting after the child is gone.
    exits.close_wr();
    out.close_wr();
    EXPECT_EQ(exits.read_all(), "ba");
    EXPECT_EQ(out.read_all(), "pending output");
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
