// The main() of every test program: isolate, start Qt, run the tests.
#include "history/Firebird.h"

#include <QApplication>
#include <gtest/gtest.h>

namespace tw::test {
void SetUpTestEnvironment();
void TearDownTestEnvironment();
}  // namespace tw::test

int main(int argc, char** argv)
{
    tw::test::SetUpTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    int result;
    {
        // As in the program: the browser's shared OpenGL context comes with
        // the browser.
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    tw::fb::ShutdownEngine();
    tw::test::TearDownTestEnvironment();
    return result;
}
