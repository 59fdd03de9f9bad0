// The file name offered when a rubric is exported, made of its module's free text.

#include "rubricfiles.h"

#include <QtTest>

// Checks the file name that RubricFiles::suggestedName makes from free text. Qt Test pairs
// suggestedName with suggestedName_data by name and runs it once per row, comparing the whole
// result, extension included.
class TestRubricFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void suggestedName_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Final Year Project"
                               << "Final Year Project.json";
        QTest::newRow("a slash") << "A/B test"
                                 << "A-B test.json";
        // A refused character becomes a dash where it stands, as after "Design", but the ">|*" at
        // the end leaves no trailing dashes: the name stops at "-draft".
        QTest::newRow("what other systems refuse") << "CS3000: Design? \"v2\" <draft>|*"
                                                   << "CS3000- Design- -v2- -draft.json";
        QTest::newRow("a backslash") << "Year 3\\4"
                                     << "Year 3-4.json";
        QTest::newRow("no module") << ""
                                   << "rubric.json";
        QTest::newRow("only spaces") << "   "
                                     << "rubric.json";
        // A leading dot would hide the file.
        QTest::newRow("a leading dot") << ".NET module"
                                       << "NET module.json";
        // A line break turns into a space, unlike the slash and colon, which turn into dashes.
        QTest::newRow("a line break") << "Module\nTwo"
                                      << "Module Two.json";
    }

    void suggestedName()
    {
        QFETCH(QString, module);
        QFETCH(QString, name);
        QCOMPARE(RubricFiles::suggestedName(module), name);
    }
};

QTEST_GUILESS_MAIN(TestRubricFiles)
#include "tst_rubricfiles.moc"
