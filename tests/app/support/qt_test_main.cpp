/*
 * Holds the registry behind CLIPVANE_QT_TEST and the shared main. Each registration adds a name
 * and a factory to a map. main builds one QApplication and may narrow the run to the single class
 * named by the first argument. It then runs each chosen class through QTest::qExec in map order
 * and adds up the failure counts.
 */
#include "tests/app/support/qt_test_main.h"

#include <QApplication>
#include <QTest>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace clipvane::qttest {
namespace {

// A function-local static ensures the map exists before the first registration, whatever order
// other sources are initialised in.
std::map<std::string, TTestFactory>& Registry()
{
    static std::map<std::string, TTestFactory> tests;
    return tests;
}

} // namespace

int RegisterTest(const char* name, TTestFactory factory)
{
    // emplace keeps the first factory when the same name is registered twice.
    Registry().emplace(name, std::move(factory));
    return 0;
}

} // namespace clipvane::qttest

int main(int argc, char** argv)
{
    // Tests run without a display unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    std::vector<char*> args(argv, argv + argc);
    std::string only;
    // The first argument is removed only when it names a registered class; otherwise it is passed
    // to QTest untouched.
    if (args.size() > 1 && clipvane::qttest::Registry().count(args[1])) {
        only = args[1];
        args.erase(args.begin() + 1);
    }
    int failed = 0;
    for (auto& [name, factory] : clipvane::qttest::Registry()) {
        if (!only.empty() && name != only)
            continue;
        // Each class gets a fresh object, destroyed after its run, and all classes receive the
        // same arguments.
        std::unique_ptr<QObject> test = factory();
        failed += QTest::qExec(test.get(), static_cast<int>(args.size()), args.data());
    }
    // The sum is capped because a process exit status keeps only the low 8 bits. For example, 256
    // failures would otherwise read as 0, meaning success.
    return failed > 255 ? 255 : failed;
}
