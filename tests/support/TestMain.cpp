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
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    tw::fb::ShutdownEngine();
    tw::test::TearDownTestEnvironment();
    return result;
}
