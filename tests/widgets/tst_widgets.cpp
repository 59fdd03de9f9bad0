// The shared pieces: band colours at every boundary, badge and chip texts, the weight
// percentage every screen shows, and the N-line cut.

#include "bandcolor.h"
#include "cardcolumn.h"
#include "chip.h"
#include "elidedlabel.h"
#include "lineslabel.h"
#include "markbadge.h"
#include "screens.h"
#include "textformat.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(Roles::Color)

class TestWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bandColour_data()
    {
        QTest::addColumn<double>("mark");
        QTest::addColumn<Roles::Color>("role");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const struct
        {
            const char *name;
            double mark;
            Roles::Color role;
        } rows[] = {
            { "70", 70, Roles::Color::green },
            { "69.99", 69.99, Roles::Color::teal },
            { "60", 60, Roles::Color::teal },
            { "59.99", 59.99, Roles::Color::blue },
            { "50", 50, Roles::Color::blue },
            { "49.99", 49.99, Roles::Color::orange },
            { "40", 40, Roles::Color::orange },
            { "39.99", 39.99, Roles::Color::red },
            { "0", 0, Roles::Color::red },
            { "100", 100, Roles::Color::green },
            { "105", 105, Roles::Color::green },
            { "nan", nan, Roles::Color::red },
            { "+inf", inf, Roles::Color::green },
            { "-inf", -inf, Roles::Color::red },
        };
        for (const auto &r : rows)
            QTest::newRow(r.name) << r.mark << r.role;
    }
    void bandColour()
    {
        QFETCH(double, mark);
        QFETCH(Roles::Color, role);
        QCOMPARE(bandRole(mark), role);
        QCOMPARE(bandColor(mark), Roles::color(role));
    }

    void badge_data()
    {
        QTest::addColumn<double>("mark");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Roles::Color>("role");
        QTest::newRow("half to even down") << 72.5 << "72" << Roles::Color::green;
        QTest::newRow("half to even up") << 73.5 << "74" << Roles::Color::green;
        QTest::newRow("colour unrounded") << 69.6 << "70" << Roles::Color::teal;
        QTest::newRow("nan") << std::nan("") << "nan" << Roles::Color::red;
        QTest::newRow("unclamped") << 105.0 << "105" << Roles::Color::green;
    }
    void badge()
    {
        QFETCH(double, mark);
        QFETCH(QString, text);
        QFETCH(Roles::Color, role);
        MarkBadge big(mark, true);
        MarkBadge small(mark, false);
        QCOMPARE(big.text(), text);
        QCOMPARE(small.text(), text);
        QCOMPARE(big.textColor(), Roles::color(role));
        QCOMPARE(big.fill().alpha(), 0);
        QCOMPARE(small.fill(), Roles::color(role));
        QCOMPARE(small.textColor(), QColor(Qt::white));
    }

    void chip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("words") << "new topic"
                               << "New Topic";
        QTest::newRow("capitals") << "LO1"
                                  << "Lo1";
        QTest::newRow("underscore kept") << "follow_up"
                                         << "Follow_up";
        QTest::newRow("tabs and breaks") << "a\tbB\nc"
                                         << "A\tBb\nC";
        QTest::newRow("empty") << ""
                               << "";
    }
    void chip()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Chip c(text);
        QCOMPARE(c.text(), shown);
        QVERIFY(c.sizeHint().width() >= 16); // an empty chip is still a capsule
    }

    void weightPercent_data()
    {
        QTest::addColumn<double>("weight");
        QTest::addColumn<QString>("text");
        QTest::newRow("0.29") << 0.29 << "29%";
        QTest::newRow("0.125 truncates") << 0.125 << "12%";
        QTest::newRow("0.999 truncates") << 0.999 << "99%";
        QTest::newRow("1.0") << 1.0 << "100%";
        QTest::newRow("0.57") << 0.57 << "57%";
        QTest::newRow("0") << 0.0 << "0%";
        QTest::newRow("nan") << std::nan("") << "0%";
        QTest::newRow("beyond 64 bits") << 1e300 << "—";
        QTest::newRow("beyond 64 bits, negative") << -1e300 << "—";
        QTest::newRow("the largest that fits") << 9e16 << "9000000000000000000%";
    }
    void weightPercent()
    {
        QFETCH(double, weight);
        QFETCH(QString, text);
        QCOMPARE(weightPercentText(weight), text);
        if (weight > 1e17)
            QCOMPARE(::weightPercent(weight), std::numeric_limits<long long>::max());
    }

    // The card columns of the results and the progress pages: as wide as the page less its
    // margins up to their maximum, centred beyond it.
    void cardColumn_data()
    {
        QTest::addColumn<int>("pageWidth");
        QTest::addColumn<int>("columnWidth");
        QTest::newRow("narrower than the maximum") << 700 << 660;
        QTest::newRow("exactly the maximum") << 1020 << 980;
        QTest::newRow("wider: centred") << 1500 << 980;
    }
    void cardColumn()
    {
        QFETCH(int, pageWidth);
        QFETCH(int, columnWidth);
        CardColumn page(980, "test");
        page.blocks()->addWidget(new QLabel("a card"));
        page.resize(pageWidth, 300);
        Screens::settle(&page);
        FIND_NAMED(QWidget, column, &page, "test.column");
        QCOMPARE(page.objectName(), "test.page");
        QCOMPARE(column->width(), columnWidth);
        const int left = column->x();
        const int right = pageWidth - column->geometry().right() - 1;
        QVERIFY2(qAbs(left - right) <= 1, qPrintable(QString("%1 | %2").arg(left).arg(right)));
        QVERIFY(left >= 20);
    }

    void formats()
    {
        QCOMPARE(cformat("%.0f", 0.5), QString("0"));
        QCOMPARE(cformat("%.1f", 0.25), QString("0.2"));
        QCOMPARE(signedOneDecimal(2.0, " pts"), QString("+2.0 pts"));
        QCOMPARE(cformat("%lld", 12LL), QString("12"));
    }

    void countedNouns_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << "0" << "0 questions";
        QTest::newRow("one") << "1" << "1 question";
        QTest::newRow("two") << "2" << "2 questions";
        QTest::newRow("eleven") << "11" << "11 questions";
        QTest::newRow("twenty-one") << "21" << "21 questions";
        QTest::newRow("no number") << "—" << "— questions";
    }
    void countedNouns()
    {
        QFETCH(QString, number);
        QFETCH(QString, text);
        QCOMPARE(counted(number, "question", "questions"), text);
        bool whole = false;
        const long long n = number.toLongLong(&whole);
        if (whole)
            QCOMPARE(counted(n, "question", "questions"), text);
    }

    void linesLabelCuts()
    {
        const QString text = QString("word ").repeated(200).trimmed();
        const QFont font = QApplication::font();
        const QString shown = LinesLabel::fit(text, font, 200, 4);
        QCOMPARE(shown.count(u'\n'), 3);
        QVERIFY(shown.endsWith(QChar(0x2026)));
        QCOMPARE(LinesLabel::fit("short", font, 200, 4), QString("short"));
    }

    void elidedLabelShowsAllAtItsSizeHint_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("short") << QStringLiteral("Mock viva 5");
        QTest::newRow("long") << QStringLiteral("Final project viva — second attempt, with slides");
    }

    void elidedLabelShowsAllAtItsSizeHint()
    {
        QFETCH(QString, text);
        ElidedLabel label(text);
        label.show();
        label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
        QVERIFY(label.text().endsWith(QChar(0x2026)));
        label.resize(label.sizeHint());
        QCOMPARE(label.text(), text);
        label.resize(label.sizeHint().width() / 2, label.height());
        QVERIFY(label.text().endsWith(QChar(0x2026)));
    }

    void linesLabelHeightCountsWrappedLines()
    {
        // Wraps into two lines without being cut: both lines need room.
        LinesLabel label(QStringLiteral("Background research and critical review"), 2);
        const int width = label.fontMetrics().horizontalAdvance("Background research and") + 4;
        const int line = label.fontMetrics().lineSpacing();
        QCOMPARE(label.heightForWidth(width), 2 * line);
        QCOMPARE(label.heightForWidth(width * 4), line);
        QCOMPARE(label.heightForWidth(20), 2 * line);
    }

    void screenshot()
    {
        QWidget w;
        auto *row = new QHBoxLayout(&w);
        for (double m : { 85.0, 72.5, 64.0, 55.0, 45.0, 20.0 })
            row->addWidget(new MarkBadge(m, false));
        row->addWidget(new MarkBadge(64.0, true));
        row->addWidget(new Chip("new_topic"));
        row->addWidget(new Chip(""));
        w.resize(600, 90);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(Screens::save(&w, "widgets-badges-chips"));
    }
};

QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
