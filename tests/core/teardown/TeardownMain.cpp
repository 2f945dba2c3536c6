#include "support/PrivateTestHome.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // As every test executable: a home of its own, however it is started.
    const PrivateTestHome home;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
