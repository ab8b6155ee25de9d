// The splash program that keltrova runs while it starts up. It shows nothing without a display
// and ends as soon as it is told (SIGTERM, SIGINT, SIGHUP), or when the keltrova process whose
// id is its first argument has gone, so that it never outlives a program that crashed.
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    sigaddset(&quit, SIGINT);
    sigaddset(&quit, SIGHUP);
    // Blocked before anything else, so that a signal sent at once is waited for, not lost.
    sigprocmask(SIG_BLOCK, &quit, nullptr);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (argc > 1) {
        // The parent may have gone before the death signal was asked for.
        const long parent = std::strtol(argv[1], nullptr, 10);
        if (parent > 0 && getppid() != static_cast<pid_t>(parent)) return 0;
    }
    int sig = 0;
    sigwait(&quit, &sig);
    return 0;
}
