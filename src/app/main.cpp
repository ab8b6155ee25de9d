// The keltrova program.
#include "src/app/keltrova_app.h"

namespace {

// The program's single application object, made before main runs.
CKeltrovaApp theApp;

}  // namespace

int main(int argc, char** argv) {
    return KTmain(theApp, argc, argv);
}
