// Exports something, but none of the plug-in functions.
extern "C" __attribute__((visibility("default"))) int NotASearchEngine() {
    return 1;
}
