// The shared pieces: band colours at every boundary, badge and chip texts, the weight
// percentage every screen shows, and the N-line cut.

#include "bandcolor.h"
#include "cardcolumn.h"
#include "chip.h"
#include "elidedlabel.h"
#include "elidingcombobox.h"
#include "fonts.h"
#include "icons.h"
#include "lineslabel.h"
#include "markbadge.h"
#include "plainlabel.h"
#include "screens.h"
#include "textformat.h"
#include "textlabel.h"
#include "theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <cmath>
#include <limits>

// Lets the role pass through the QVariant-based columns of the data tables and come back out in
// QFETCH.
Q_DECLARE_METATYPE(Roles::Color)

class TestWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each threshold belongs to the band above it: 70 is green and 69.99 already teal. The last
    // rows go outside the normal range: marks over 100 and +inf stay green, while -inf and NaN,
    // which no ordered comparison accepts, are expected to be red.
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
        // The role and the finished colour come from two functions, so they are held to the same
        // table.
        QCOMPARE(bandColor(mark), Roles::color(role));
    }

    // Exact halves go to the even neighbour, so 72.5 shows 72 but 73.5 shows 74. The colour comes
    // from the unrounded mark: 69.6 reads "70" and is still teal. Marks over 100 are shown as they
    // are.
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
        // The two sizes share their text but swap their colouring: the big badge has coloured text
        // on a transparent ground, the small one white text on a coloured fill.
        MarkBadge big(mark, true);
        MarkBadge small(mark, false);
        QCOMPARE(big.text(), text);
        QCOMPARE(small.text(), text);
        QCOMPARE(big.textColor(), Roles::color(role));
        QCOMPARE(big.fill().alpha(), 0);
        QCOMPARE(small.fill(), Roles::color(role));
        QCOMPARE(small.textColor(), QColor(Qt::white));
    }

    // A word gets a capital first letter and small letters after it, so "LO1" becomes "Lo1".
    // Whitespace starts a new word and is kept as it was; an underscore does not, hence
    // "Follow_up".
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
        // In doubles 0.29 * 100 is 28.999999999999996, and 0.57 * 100 also falls just short of 57.
        // These rows rule out simply multiplying and cutting, while 0.125 and 0.999 show that real
        // fractions of a percent are still dropped, not rounded.
        QTest::newRow("0.29") << 0.29 << "29%";
        QTest::newRow("0.125 truncates") << 0.125 << "12%";
        QTest::newRow("0.999 truncates") << 0.999 << "99%";
        QTest::newRow("1.0") << 1.0 << "100%";
        QTest::newRow("0.57") << 0.57 << "57%";
        QTest::newRow("0") << 0.0 << "0%";
        QTest::newRow("nan") << std::nan("") << "0%";
        // A percentage outside the range of a 64-bit integer is shown as a dash. 9e16 becomes
        // 9e18, just below the limit of about 9.22e18, and is still written out.
        QTest::newRow("beyond 64 bits") << 1e300 << "—";
        QTest::newRow("beyond 64 bits, negative") << -1e300 << "—";
        QTest::newRow("the largest that fits") << 9e16 << "9000000000000000000%";
    }
    void weightPercent()
    {
        QFETCH(double, weight);
        QFETCH(QString, text);
        QCOMPARE(weightPercentText(weight), text);
        // Above 1e17 the percentage passes 1e19, so the number is expected to stop at the largest
        // long long. The leading :: is needed because this class has a slot of the same name that
        // hides the function.
        if (weight > 1e17)
            QCOMPARE(::weightPercent(weight), std::numeric_limits<long long>::max());
    }

    // The card columns of the results and the progress pages: as wide as the page less its
    // margins up to their maximum, centred beyond it.
    void cardColumn_data()
    {
        // With 20 pixels of margin on each side, a 700 pixel page leaves 660 and a 1020 pixel page
        // exactly the maximum of 980. At 1500 the column stays at 980 and 260 pixels remain on
        // each side.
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
        // The second argument is the prefix of the object names: "test" gives "test.page" and
        // "test.column", by which the column is found below.
        CardColumn page(980, "test");
        page.blocks()->addWidget(new QLabel("a card"));
        page.resize(pageWidth, 300);
        Screens::settle(&page);
        FIND_NAMED(QWidget, column, &page, "test.column");
        QCOMPARE(page.objectName(), "test.page");
        QCOMPARE(column->width(), columnWidth);
        const int left = column->x();
        // QRect::right() is x + width - 1, so one more pixel has to come off to get the true gap.
        // At 1500 the column ends at 1239, and 1500 - 1239 - 1 = 260.
        const int right = pageWidth - column->geometry().right() - 1;
        // An odd number of spare pixels cannot be shared equally, so a difference of one is
        // allowed.
        QVERIFY2(qAbs(left - right) <= 1, qPrintable(QString("%1 | %2").arg(left).arg(right)));
        QVERIFY(left >= 20);
    }

    void formats()
    {
        // 0.5 and 0.25 are exact in binary, so these are true ties and go to the even digit: "0"
        // and "0.2", not "1" and "0.3".
        QCOMPARE(cformat("%.0f", 0.5), QString("0"));
        QCOMPARE(cformat("%.1f", 0.25), QString("0.2"));
        QCOMPARE(signedOneDecimal(2.0, " pts"), QString("+2.0 pts"));
        QCOMPARE(cformat("%lld", 12LL), QString("12"));
    }

    // The singular is for exactly 1. Numbers that merely end in 1, such as 11 and 21, take the
    // plural, as do 0 and the dash shown in place of a number.
    void countedNouns_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << "0"
                              << "0 questions";
        QTest::newRow("one") << "1"
                             << "1 question";
        QTest::newRow("two") << "2"
                             << "2 questions";
        QTest::newRow("eleven") << "11"
                                << "11 questions";
        QTest::newRow("twenty-one") << "21"
                                    << "21 questions";
        QTest::newRow("no number") << "—"
                                   << "— questions";
    }
    void countedNouns()
    {
        QFETCH(QString, number);
        QFETCH(QString, text);
        QCOMPARE(counted(number, "question", "questions"), text);
        // The dash does not parse as a number, so the integer overload is checked just for the
        // rows that do.
        bool whole = false;
        const long long n = number.toLongLong(&whole);
        if (whole)
            QCOMPARE(counted(n, "question", "questions"), text);
    }

    // Expected texts and widths are worked out from the application font at run time, so the rows
    // hold whatever font the machine has.
    void elidingComboKeepsTheTail_data()
    {
        QTest::addColumn<QString>("tail");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("shown");
        const QString text = "Final project viva (built-in)  \u2713 in use";
        const QFontMetrics fm(QApplication::font());
        const int all = fm.horizontalAdvance(text);
        QTest::newRow("fits") << " (built-in)  \u2713 in use" << all << text;
        // The width is short by the word "viva". The tail keeps its full width and the name is
        // elided into what is left, so the loss falls on the name alone.
        QTest::newRow("the name is cut")
            << " (built-in)  \u2713 in use" << all - fm.horizontalAdvance("viva")
            << fm.elidedText("Final project viva", Qt::ElideRight,
                   all - fm.horizontalAdvance("viva")
                       - fm.horizontalAdvance(" (built-in)  \u2713 in use"))
                + " (built-in)  \u2713 in use";
        QTest::newRow("no tail: the middle")
            << "" << all / 2 << fm.elidedText(text, Qt::ElideMiddle, all / 2);
        // Here the width is less than the whole tail needs. The tail is then no longer protected,
        // and the complete text is cut in the middle as if no tail had been given.
        QTest::newRow("no room for the tail")
            << " (built-in)  \u2713 in use" << fm.horizontalAdvance(" (built-in)")
            << fm.elidedText(text, Qt::ElideMiddle, fm.horizontalAdvance(" (built-in)"));
    }
    void elidingComboKeepsTheTail()
    {
        QFETCH(QString, tail);
        QFETCH(int, width);
        QFETCH(QString, shown);
        const QString text = "Final project viva (built-in)  \u2713 in use";
        const QString fitted
            = ElidingComboBox::fit(text, tail, QFontMetrics(QApplication::font()), width);
        QCOMPARE(fitted, shown);
        // Whichever way the text was cut, the result must fit the width it was cut for.
        QVERIFY(QFontMetrics(QApplication::font()).horizontalAdvance(fitted) <= width);
    }

    // A symbol is drawn in the palette's text colour for its mode at the moment it is drawn:
    // dark on a light theme, light on a dark one, highlighted text when selected.
    void symbolsFollowThePalette_data()
    {
        QTest::addColumn<bool>("dark");
        // Mode, role and group travel as plain ints and are cast back to their enums in the test.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("group");
        QTest::newRow("light") << false << int(QIcon::Normal) << int(QPalette::WindowText)
                               << int(QPalette::Active);
        QTest::newRow("dark") << true << int(QIcon::Normal) << int(QPalette::WindowText)
                              << int(QPalette::Active);
        // A selected symbol is compared with the highlighted text of the active group, a disabled
        // one with the ordinary text colour of the disabled group.
        QTest::newRow("dark, selected") << true << int(QIcon::Selected)
                                        << int(QPalette::HighlightedText) << int(QPalette::Active);
        QTest::newRow("dark, disabled")
            << true << int(QIcon::Disabled) << int(QPalette::WindowText) << int(QPalette::Disabled);
    }
    void symbolsFollowThePalette()
    {
        QFETCH(bool, dark);
        QFETCH(int, mode);
        QFETCH(int, role);
        QFETCH(int, group);
        const QPalette before = QApplication::palette();
        // Made before the palette changes, as every screen's icons are.
        const QIcon icon = Icons::symbol(QString(), {}, QStringLiteral(":/icons/info.svg"));
        QVERIFY(!icon.isNull());
        if (dark)
            QApplication::setPalette(Screens::darkPalette());
        // Read after the palette switch, so in the dark rows the expected colour is the dark one,
        // although the icon was made under the earlier palette.
        const QColor expected
            = QApplication::palette().color(QPalette::ColorGroup(group), QPalette::ColorRole(role));
        // 32 logical pixels at a device pixel ratio of 2 make an image of 64 by 64.
        const QImage shape = icon.pixmap(QSize(32, 32), 2.0, QIcon::Mode(mode)).toImage();
        QCOMPARE(shape.size(), QSize(64, 64));
        int opaque = 0;
        for (int y = 0; y < shape.height(); ++y)
            for (int x = 0; x < shape.width(); ++x) {
                const QColor c = shape.pixelColor(x, y);
                // Smoothed edges are partly transparent and their stored colour may be rounded, so
                // exact comparison is limited to fully opaque pixels.
                if (c.alpha() < 255)
                    continue;
                ++opaque;
                QCOMPARE(c.rgb(), expected.rgb());
            }
        // Without this an empty drawing would pass, since the loop would have compared nothing.
        QVERIFY(opaque > 20);
        QApplication::setPalette(before);
    }

    // Role colours of labels and buttons are taken again when a dark theme arrives, and Theme
    // followers run then.
    void rolesFollowThePalette()
    {
        const QPalette before = QApplication::palette();
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *label = new QLabel("plain");
        auto *button = new QPushButton("Abandon");
        QLabel *text = PlainLabel::make("kit", Fonts::body(), Roles::Color::secondary, nullptr);
        layout->addWidget(label);
        layout->addWidget(button);
        layout->addWidget(text);
        PlainLabel::setTextRole(label, Roles::Color::secondary);
        PlainLabel::setTextRole(button, Roles::Color::red);
        int followed = 0;
        Theme::follow(&window, [&] { ++followed; });
        // The callback already runs once on registration, so the counts after the dark palette and
        // after the return to the old one are 2 and 3.
        QCOMPARE(followed, 1);
        window.show();
        // The light colours are noted before the switch: red to show that the theme changes it,
        // secondary to check that the label returns to it.
        const QColor lightRed = Roles::color(Roles::Color::red);
        const QColor lightSecondary = Roles::color(Roles::Color::secondary);
        QApplication::setPalette(Screens::darkPalette());
        // Pending events are handled before the colours are read, so updates that wait in the
        // queue are in place.
        QApplication::processEvents();
        const QPalette dark = QApplication::palette();
        QCOMPARE(label->palette().color(QPalette::WindowText),
            Roles::color(Roles::Color::secondary, dark));
        QCOMPARE(text->palette().color(QPalette::WindowText),
            Roles::color(Roles::Color::secondary, dark));
        // A button draws its text with ButtonText where a label uses WindowText, so the same call
        // has to set a different palette entry for each.
        QCOMPARE(
            button->palette().color(QPalette::ButtonText), Roles::color(Roles::Color::red, dark));
        // If red were the same in both themes, the button check above would pass even without an
        // update.
        QVERIFY(Roles::color(Roles::Color::red, dark) != lightRed);
        QCOMPARE(followed, 2);
        QApplication::setPalette(before);
        QApplication::processEvents();
        QCOMPARE(label->palette().color(QPalette::WindowText), lightSecondary);
        QCOMPARE(followed, 3);
    }

    // Four wrapped lines of a small font need more than four rounded line spacings.
    void linesLabelKeepsTheLastLineWhole_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::newRow("caption") << 0.85;
        QTest::newRow("body") << 1.0;
        QTest::newRow("title") << 1.45;
    }
    void linesLabelKeepsTheLastLineWhole()
    {
        QFETCH(qreal, scale);
        QFont font = QApplication::font();
        font.setPointSizeF(font.pointSizeF() * scale);
        // About 840 characters, meant to overflow four lines of 280 pixels at each of the three
        // font sizes, so that the label really has to cut.
        const QString text = QString("a long answer ").repeated(60).trimmed();
        LinesLabel label(text, 4);
        label.setFont(font);
        // A plain word-wrapping QLabel with the same font and the same fitted text tells how much
        // height Qt itself wants for these lines. The label may ask for more but not for less, or
        // its last line would be clipped.
        QLabel reference;
        reference.setFont(font);
        reference.setWordWrap(true);
        reference.setText(LinesLabel::fit(text, font, 280, 4));
        QCOMPARE(label.text().count(u'\n') + 1, 4);
        QVERIFY(label.heightForWidth(280) >= reference.heightForWidth(280));
    }

    void linesLabelCuts()
    {
        const QString text = QString("word ").repeated(200).trimmed();
        const QFont font = QApplication::font();
        const QString shown = LinesLabel::fit(text, font, 200, 4);
        // Three line breaks make four lines, and the ellipsis at the end shows that text was
        // dropped. Text that fits comes back unchanged, with neither.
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
        // Half the hinted width forces a cut. The next resize asks for the hint while the shown
        // text is shortened, so the hint has to come from the full text; otherwise the label could
        // never grow back. The last step checks that it can still shrink again.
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
        // Room for the first three words and 4 pixels to spare, so the line breaks before
        // "critical" and the rest fits on the second line.
        const int width = label.fontMetrics().horizontalAdvance("Background research and") + 4;
        const int line = label.fontMetrics().lineSpacing();
        QCOMPARE(label.heightForWidth(width), 2 * line);
        // Four times the width holds the whole text on one line, and the height shrinks with it.
        QCOMPARE(label.heightForWidth(width * 4), line);
        // At 20 pixels the words would need more than two lines, but the height stops at the
        // label's limit of 2.
        QCOMPARE(label.heightForWidth(20), 2 * line);
    }

    void screenshot()
    {
        QWidget w;
        auto *row = new QHBoxLayout(&w);
        // The marks cover all five bands: 85 and 72.5 are green, then come teal, blue, orange and
        // red. A big badge and an ordinary and an empty chip complete the picture.
        for (double m : { 85.0, 72.5, 64.0, 55.0, 45.0, 20.0 })
            row->addWidget(new MarkBadge(m, false));
        row->addWidget(new MarkBadge(64.0, true));
        row->addWidget(new Chip("new_topic"));
        row->addWidget(new Chip(""));
        w.resize(600, 90);
        w.show();
        // The picture is taken only once the window system has exposed the window.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(Screens::save(&w, "widgets-badges-chips"));
    }
};

// Supplies a main that creates the application object the widgets need and runs the private slots
// as tests, each with the rows of its _data slot if it has one. The moc include has to follow
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
