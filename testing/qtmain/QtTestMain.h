#pragma once

// Runs the GoogleTest cases of a program that tests widgets: they need an application object,
// and run on the offscreen platform unless the caller chose another.

#include <QApplication>

#include <gtest/gtest.h>

namespace ztest {

inline int RunWidgetTests(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

} // namespace ztest
