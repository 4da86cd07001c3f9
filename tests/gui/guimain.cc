// Entry point of the interface tests: GoogleTest inside a QApplication (offscreen by default).
#include <gtest/gtest.h>

#include <memory>

#include <QApplication>

#include "GUI/startup.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
#if defined(__SANITIZE_ADDRESS__)
    // The offscreen platform plugin keeps its screen and cursor objects until the process
    // ends; what the application object allocates at start-up is not a leak of ours.
    __lsan_disable();
#endif
    auto app = std::make_unique<QApplication>(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    useCNumbers();   // as the program does, so no test depends on the developer's locale
    return RUN_ALL_TESTS();
}
