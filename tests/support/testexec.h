#pragma once

class QObject;

// QTest::qExec, with the messages of other threads printed by the thread that runs the test.
// Qt Test's logger reads the current test function's data unlocked: a line logged by a sweep
// thread while a data-driven function ends used its freed data row and crashed the test.
// CORVANE_TEST_SKIP=f1,f2 runs every test function but those.
int execTest(QObject *test, int argc, char **argv);
