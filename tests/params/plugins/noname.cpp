// A library of the plug-in list's tests that has a filter but no name entry: no plug-in.
extern "C" int KTuser_function() {
    return 1;
}
