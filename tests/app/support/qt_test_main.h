#pragma once
// Lets one QtTest executable run several test classes: each test source
// registers its class with CLIPVANE_QT_TEST(Class) and the shared main runs
// them all in name order inside one QApplication. Giving a class name as the
// first argument runs only that class; the other arguments go to QTest.
#include <QObject>

#include <functional>
#include <memory>

namespace clipvane::qttest {

using TTestFactory = std::function<std::unique_ptr<QObject>()>;

// Adds a test class; called during static initialisation.
int RegisterTest(const char* name, TTestFactory factory);

} // namespace clipvane::qttest

#define CLIPVANE_QT_TEST(Class)                                                                  \
    static const int clipvane_qt_test_registered_##Class =                                       \
        ::clipvane::qttest::RegisterTest(#Class, [] { return std::unique_ptr<QObject>(new Class); })
