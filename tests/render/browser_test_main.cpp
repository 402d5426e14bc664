// The browser tests' main: the loopback namespace first, while this is the one thread.
#include <gtest/gtest.h>

#include "tests/render/loopback_namespace.h"

int main(int argc, char** argv) {
    // Before gtest or anything else starts a thread: a namespace is entered by one thread.
    mercaro::testing::EnterLoopbackNamespace();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
