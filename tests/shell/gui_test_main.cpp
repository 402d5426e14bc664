#include "tests/shell/gui_test_support.h"

int main(int argc, char** argv) {
    return mercaro::testing::RunGuiTests(argc, argv);
}
