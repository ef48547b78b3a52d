/*
 * Hands the command line to the shared widget test runner and returns its result as the exit code.
 */
#include "testing/qtmain/QtTestMain.h"

int main(int argc, char *argv[]) { return ztest::RunWidgetTests(argc, argv); }
