// The session report: what the PDF holds for marked, unmarked, failed and long sessions, read
// back with poppler (its text in order, every line whole inside its page, fonts embedded, the
// paper of the locale), the export and print actions of the detail screen through the dialog
// seam, and writing into a read-only folder or onto a full disk. Every report is also rendered
// to build/screens/report-*.png for reviewers.

#include "comparisonbox.h"
#include "criterionrow.h"
#include "deliverybox.h"
#include "deltalabel.h"
#include "dialogs.h"
#include "filenames.h"
#include "lenses.h"
#include "notesview.h"
#include "qareview.h"
#include "reportcontent.h"
#include "reportexport.h"
#include "resultsessions.h"
#include "resultsview.h"
#include "screens.h"
#include "sessiondetailview.h"
#include "sessionreport.h"
#include "sessionstore.h"
#include "tempdataroot.h"
#include "textformat.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <poppler-qt6.h>

#include <memory>

using namespace ResultSessions;

// The macro specialises a Qt template, so it has to stand outside the anonymous namespace.
// unmarkedSessionsSaySo_data() uses the type as a table column.
Q_DECLARE_METATYPE(VivaSession)

namespace {

constexpr qreal pointsPerMm = 72.0 / 25.4;

// What a PDF reader finds in a report.
struct Read
{
    // Stays zero when the PDF cannot be opened, which CHECK_PAGES then reports as a failure.
    int pages = 0;
    QList<QSizeF> sizes; // points
    QStringList pageTexts; // in drawing order, one per page, margins included
    QStringList outside; // words that are neither inside the text area nor in a margin line
    QStringList fonts; // names of the fonts that are not embedded
    QString title;
};

// The text in the order it was drawn (pdftotext -raw), page by page.
QStringList rawTexts(const QByteArray &pdf, int pages)
{
    // The folder and the PDF in it are deleted on return, so the texts have to be read before
    // that.
    QTemporaryDir dir;
    const QString file = dir.filePath("report.pdf");
    QFile out(file);
    // A short write counts as a failure too, so the tool is never run on half a PDF.
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size())
        return {};
    // Closing flushes the buffer. Without it the tool, a separate process, could read a file whose
    // end is missing.
    out.close();
    QStringList texts;
    // One run per page, with the same number as first and last page, so that entry i of the result
    // is the text of page i + 1.
    for (int page = 1; page <= pages; ++page) {
        QProcess tool;
        tool.start("pdftotext",
            { "-raw", "-enc", "UTF-8", "-f", QString::number(page), "-l", QString::number(page),
                file, "-" });
        // One failing page discards the texts of the others as well. The list is then shorter than
        // the page count, and CHECK_PAGES fails instead of the test going on with gaps.
        if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
            return {};
        texts.append(QString::fromUtf8(tool.readAllStandardOutput()));
    }
    return texts;
}

// Reads the PDF in two ways: poppler gives the page sizes, fonts, title and the place of each
// word, while pdftotext gives the text in drawing order. A report that cannot be opened comes back
// with zero pages and empty lists.
Read read(const QByteArray &pdf)
{
    Read r;
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(pdf);
    if (!doc || doc->isLocked())
        return r;
    r.pages = doc->numPages();
    r.title = doc->info("Title");
    for (const Poppler::FontInfo &font : doc->fonts())
        if (!font.isEmbedded())
            r.fonts.append(font.name());
    for (int i = 0; i < r.pages; ++i) {
        std::unique_ptr<Poppler::Page> page = doc->page(i);
        const QSizeF size = page->pageSizeF();
        r.sizes.append(size);
        // The report's text area and the lines of its header and footer (see SessionReport).
        const QRectF area(20 * pointsPerMm, 24 * pointsPerMm, size.width() - 40 * pointsPerMm,
            size.height() - 46 * pointsPerMm);
        // On A4 (210 x 297 mm) the text area runs from 24 to 275 mm down the page, the header band
        // from 6 to 18 mm and the footer band from 281 to 291 mm. A word at 278 mm therefore lies
        // in none of them and is reported.
        const QRectF header(area.left(), 6 * pointsPerMm, area.width(), 12 * pointsPerMm);
        const QRectF footer(
            area.left(), size.height() - 16 * pointsPerMm, area.width(), 10 * pointsPerMm);
        for (const std::unique_ptr<Poppler::TextBox> &box : page->textList()) {
            // Shrinks the word's box by 0.2 points on each side, so that a word touching the edge
            // is not reported because of rounding.
            const QRectF b = box->boundingBox().adjusted(0.2, 0.2, -0.2, -0.2);
            // The box must fit wholly into one of the three areas. A word that straddles the text
            // area and the footer band is reported, as is one cut by the page edge.
            if (!area.contains(b) && !header.contains(b) && !footer.contains(b))
                r.outside.append(QStringLiteral("page %1: %2 at %3,%4 %5x%6")
                                     .arg(i + 1)
                                     .arg(box->text())
                                     .arg(b.x())
                                     .arg(b.y())
                                     .arg(b.width())
                                     .arg(b.height()));
        }
    }
    r.pageTexts = rawTexts(pdf, r.pages);
    return r;
}

// With white space gone, a text compares equal wherever the layout broke it: "two lines" and
// "two", line break, "lines" both become "twolines". Both sides of a comparison have to be
// squeezed.
QString squeezed(const QString &text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

// The report's text without the page headers and footers, as one run without white space
// (lines wrap and cells split wherever the layout puts them).
QString body(const Read &r, const VivaSession &session)
{
    // This has to be the very text the report prints in its page header, since body() finds the
    // end of the header by it.
    const QString date = abbreviatedDateTime(session.createdAt);
    QString all;
    for (int i = 0; i < r.pageTexts.size(); ++i) {
        QStringList lines = r.pageTexts.at(i).split(u'\n');
        const QString footer = SessionReport::pageNumberText(i + 1, r.pages);
        // Removes the line that equals this page's number text and no other, so a similar line in
        // the content stays unless it matches exactly.
        lines.removeIf([&](const QString &line) { return line.trimmed() == footer; });
        QString page = squeezed(lines.join(QString()));
        if (i > 0) {
            // The header: the title (shortened with an ellipsis when long), then the date.
            const qsizetype at = page.indexOf(squeezed(date));
            // Cuts up to the end of the first date on the page. The title before it may be
            // shortened, so it cannot be searched for. The first page is skipped because it has no
            // such header, and its own date is part of the content.
            if (at >= 0)
                page = page.mid(at + squeezed(date).size());
        }
        all += page;
    }
    // U+FFFC stands for an embedded object such as a picture. Left in, it would split a text that
    // is searched for across it.
    return all.remove(QChar(0xfffc)).remove(u'\f');
}

// The first fragment missing from `text`, looking for each after the one before; empty when
// all are there in order.
QString missingInOrder(const QString &text, const QStringList &fragments)
{
    // Each search starts where the last match ended. This checks the order, and it makes a text
    // that is listed twice appear twice in the report.
    qsizetype from = 0;
    for (const QString &fragment : fragments) {
        const QString want = squeezed(fragment);
        // Optional texts, such as a reaction, may be empty. They are skipped, since there is
        // nothing to look for.
        if (want.isEmpty())
            continue;
        const qsizetype at = text.indexOf(want, from);
        // Returns the fragment as it was given, not squeezed, so that the failure message of the
        // caller's QCOMPARE can be read.
        if (at < 0)
            return fragment;
        from = at + want.size();
    }
    return {};
}

void render(const QByteArray &pdf, const QString &name)
{
    // The PDF itself beside its pages, for a closer look.
    const QDir screens(Screens::screenshotDir());
    QFile out(screens.filePath("report-" + name + ".pdf"));
    // A failing check in this helper returns from the helper only. The calling test is marked as
    // failed but runs on.
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(pdf);
    out.close();
    const QString prefix = screens.filePath("report-" + name);
    // Pages of an earlier run are removed first. A report that has become shorter would otherwise
    // keep the old last pages beside the new ones.
    for (const QString &old : screens.entryList({ "report-" + name + "-*.png" }, QDir::Files))
        QFile::remove(screens.filePath(old));
    QProcess tool;
    // At 60 dots per inch an A4 page becomes a picture of about 496 x 702 pixels.
    tool.start("pdftoppm", { "-r", "60", "-png", out.fileName(), prefix });
    QVERIFY(tool.waitForFinished(120000));
    QCOMPARE(tool.exitCode(), 0);
}

// Builds a turn whose times and labels follow from its index. Index 0 is asked at 770 s as a
// follow-up on evaluation, index 1 at 845 s as a probe on design, and each answer ends 50 s after
// its question.
QATurn turn(qint64 index, const QString &question, const QString &answer)
{
    QATurn t;
    t.index = index;
    t.askedAt = 770 + index * 75;
    t.reaction = QStringLiteral("Thank you, that helps.");
    t.question = question;
    t.kind = index % 3 == 0 ? QStringLiteral("follow_up") : QStringLiteral("probe");
    t.criterion = index % 2 ? QStringLiteral("design") : QStringLiteral("evaluation");
    t.answer = answer;
    t.answeredAt = t.askedAt + 50;
    t.answerSeconds = 48.6;
    return t;
}

ExaminerNote note(double time, const QString &text)
{
    ExaminerNote n;
    n.time = time;
    n.text = text;
    return n;
}

// A marked session with every section: a comparison, notes, reviews of its answers and, when
// a folder is given, eight screenshots there.
VivaSession complete(const QString &folder = {})
{
    VivaSession s = marked(72.4, day(9));
    // One of the lists is left empty on purpose of coverage: markedFragments() expects a dash in
    // place of the items of an empty part.
    s.comparison = ProgressComparison { QStringLiteral("Clearer aims and steadier timing."),
        { QStringLiteral("Timing"), QStringLiteral("Aims") }, {},
        { QStringLiteral("Evaluation evidence") }, { QStringLiteral("Bring baseline numbers") },
        std::nullopt };
    s.notes = { note(64, QStringLiteral("[live] Names the booking problem and its users.")),
        note(402, QStringLiteral("[interjection] Asked for the sample size.")),
        note(790, QStringLiteral("[assessment Q1] Vague on the baseline.")) };
    // The reviews name their answers by a number that starts at 1, while the turns made in this
    // file have indexes that start at 0.
    s.scorecard->question_review = { { 1, 4, QStringLiteral("Named the method, not the numbers."),
                                         QStringLiteral("Task times against the old tool.") },
        { 2, 8, QStringLiteral("Precise and honest."), QStringLiteral("A limitation.") } };
    if (!folder.isEmpty()) {
        // The pictures go into a "slides" folder inside the session's folder, the place from which
        // the report accepts them.
        QDir(folder).mkpath("slides");
        for (int i = 1; i <= 8; ++i) {
            QImage slide(1280, 720, QImage::Format_RGB32);
            // Hue steps of 40 degrees give the eight slides different colours, from 40 to 320, so
            // they can be told apart in the rendered pages.
            slide.fill(QColor::fromHsv((i * 40) % 360, 60, 245));
            QPainter p(&slide);
            QFont f = p.font();
            f.setPixelSize(90);
            p.setFont(f);
            p.drawText(slide.rect(), Qt::AlignCenter, QStringLiteral("Slide %1").arg(i));
            // Painting has to end before the image is saved, since the painter still holds the
            // image until then.
            p.end();
            // Pads the number to three digits, so slide 1 becomes "slides/001.jpg". The path is
            // stored relative to the session's folder.
            const QString file = QStringLiteral("slides/%1.jpg").arg(i, 3, 10, QChar(u'0'));
            slide.save(QDir(folder).filePath(file), "JPEG", 72);
            SlideCapture capture;
            // The slides are 90 s apart, from 90 s to 720 s. Each one has its own time, by which
            // the tests tell which slides the report shows.
            capture.time = i * 90;
            capture.file = file;
            capture.phase = QStringLiteral("presentation");
            s.slides.append(capture);
        }
    }
    return s;
}

// The marked session before complete(), with other marks.
VivaSession previous()
{
    // Dated day 2, before the day 9 of complete(), and marked 68, so the report shows a change of
    // +4.4 against 72.4. The changed speaking rate gives the delivery table a previous value that
    // differs.
    VivaSession p = marked(68, day(2), QStringLiteral("Earlier viva"));
    p.scorecard->criteria[0].mark = 50;
    p.scorecard->lenses[0].score = 5;
    p.delivery->wordsPerMinute = 121;
    return p;
}

VivaSession withQuestions(int count)
{
    VivaSession s = marked(61, day(4), QStringLiteral("A long question session"));
    // Turns and reviews are cleared together. Reviews find their turns by number, so the old ones
    // would attach themselves to the new questions.
    s.turns.clear();
    s.scorecard->question_review.clear();
    for (int i = 0; i < count; ++i) {
        s.turns.append(turn(i,
            QStringLiteral("Question %1: how would the design change for a hundred times the "
                           "bookings, and what would you measure first?")
                .arg(i + 1),
            QStringLiteral("Answer %1: I would partition the bookings by site, keep the cache "
                           "per site and measure the queue length before anything else.")
                .arg(i + 1)));
        // The remainder keeps the scores between 0 and 10 whatever the count: question 5 has i =
        // 4, and 12 % 11 gives 1.
        s.scorecard->question_review.append({ i + 1, (i * 3) % 11,
            QStringLiteral("Verdict %1.").arg(i + 1), QStringLiteral("Numbers %1.").arg(i + 1) });
    }
    return s;
}

VivaSession withLongEvidence()
{
    VivaSession s = marked(55, day(5), QStringLiteral("Long evidence"));
    QStringList evidence;
    // Thirty numbered items, so a lost or swapped one is noticed by the search in order. Each is
    // long enough to wrap over lines.
    for (int i = 0; i < 30; ++i)
        evidence.append(QStringLiteral("Evidence %1: \"we compared the booking times of twelve "
                                       "users with the old paper process over three weeks, and "
                                       "the new tool was faster for every task but one\"")
                            .arg(i + 1));
    // Each criterion gets the full list, so the criteria section alone spreads over several pages
    // and page breaks fall inside the lists.
    for (CriterionScore &c : s.scorecard->criteria)
        c.evidence = evidence;
    // A word longer than a line, which must break rather than run off the page.
    s.scorecard->overall_comment
        += QStringLiteral(" https://example.org/") + QString(180, u'x') + QStringLiteral(" end.");
    return s;
}

// The texts a marked session's report shows, in order.
QStringList markedFragments(const VivaSession &s, const std::optional<VivaSession> &previous)
{
    // The expected texts come from the same functions the screens use, so the report has to use
    // the screens' words. The session must have a scorecard and delivery figures, as both are
    // dereferenced without a check.
    const Scorecard &sc = *s.scorecard;
    const Rubric &rubric = Rubric::builtin();
    QStringList f { s.title, SessionDetailView::infoLine(s, QLocale()),
        cformat("%.0f", sc.weightedMark), bandFor(sc.weightedMark) };
    if (previous)
        f << DeltaLabel::textFor(
            sc.weightedMark - previous->scorecard->weightedMark, SessionDetailView::deltaSuffix());
    f << ResultsView::cardTitle(ResultsView::Card::summary) << sc.overall_comment
      << sc.confidence_note << ResultsView::rubricTitle(rubric, sc.weightedMark);
    // The outer loop runs over the rubric, so the criteria are expected in the rubric's order,
    // whatever order the scorecard holds them in.
    for (const RubricCriterion &c : rubric.graded()) {
        for (const CriterionScore &score : sc.criteria) {
            if (score.id != c.id)
                continue;
            f << c.name << score.band << cformat("%lld", (long long)score.mark);
            // A part without items is expected to leave out its heading too, so neither is put in
            // the list.
            for (const CriterionRow::DetailPart &part : CriterionRow::detailParts(score))
                if (!part.items.isEmpty())
                    f << part.heading << part.items;
            if (const auto next = CriterionRow::nextBandText(c, score))
                f << *next;
        }
    }
    f << ResultsView::gateTitle(rubric.gates().first())
      << ResultsView::gateStatusText(sc.ethics_gate) << sc.ethics_gate.note;
    f << ResultsView::cardTitle(ResultsView::Card::lenses);
    for (const LensScore &l : sc.lenses)
        f << Lenses::title(l.id) << QStringLiteral("%1/10").arg(l.score) << l.comment;
    f << ResultsView::cardTitle(ResultsView::Card::actions) << sc.top_actions
      << ResultsView::cardTitle(ResultsView::Card::strengths) << sc.strengths
      << ResultsView::cardTitle(ResultsView::Card::weaknesses) << sc.weaknesses
      << ResultsView::cardTitle(ResultsView::Card::claims) << sc.unsupported_claims
      << ResultsView::cardTitle(ResultsView::Card::contradictions);
    for (const Contradiction &c : sc.contradictions)
        f << ResultsView::claimText(c) << c.conflict;
    f << ResultsView::cardTitle(ResultsView::Card::outcomes);
    for (const LOScore &lo : sc.learning_outcomes)
        f << lo.id << lo.band << lo.comment;
    if (s.comparison) {
        f << ComparisonBox::heading() << s.comparison->trend_summary;
        // Unlike the parts of a criterion, an empty part of the comparison keeps its heading and
        // shows a dash below it.
        for (const ComparisonBox::Part &part : ComparisonBox::parts(*s.comparison))
            f << part.heading << (part.items.isEmpty() ? QStringList { "—" } : part.items);
        f << ComparisonBox::focusHeading() << s.comparison->focus_next_session;
    }
    f << DeliveryBox::heading();
    // The rows carry an earlier value only if there is a previous session that has delivery
    // figures; the text for it is expected just in those rows.
    for (const DeliveryBox::Row &row :
        DeliveryBox::rows(*s.delivery, previous ? previous->delivery : std::nullopt)) {
        f << row.label << row.value;
        if (row.previous)
            f << DeliveryBox::previousText(*row.previous);
    }
    f << DeliveryBox::footnote() << SessionDetailView::tabTitle("qa");
    for (const QATurn &t : s.turns) {
        f << QAReview::numberText(t) << t.reaction << t.question << QAReview::answerText(t)
          << QAReview::answerTime(t);
        // A turn without a review adds nothing here, and its missing texts are not looked for.
        if (const auto review = QAReview::reviewFor(s, t))
            f << review->verdict << review->stronger_answer_would_include;
    }
    f << SessionDetailView::tabTitle("notes") << NotesView::caption();
    for (const ExaminerNote &n : s.notes)
        f << formatClock(n.time) << n.text;
    return f;
}

// The pages (but the last) that end with what heads something on the next: a heading, a
// criterion's or a lens's row, a question's number, reaction or text. What heads something
// stays on the page of what it heads.
QStringList stranded(const Read &r, const VivaSession &s)
{
    using Card = ResultsView::Card;
    QStringList heads { ComparisonBox::heading(), DeliveryBox::heading(),
        SessionDetailView::tabTitle("qa"), SessionDetailView::tabTitle("notes"),
        ReportContent::screenshotsHeading() };
    for (const Card card : { Card::summary, Card::lenses, Card::actions, Card::strengths,
             Card::weaknesses, Card::claims, Card::contradictions, Card::outcomes })
        heads << ResultsView::cardTitle(card);
    // A row also holds the band and the mark after the name, so it is recognised by how the line
    // begins. The headings above are recognised by how the text ends.
    QStringList rows; // the first words of a one-line row
    if (s.scorecard) {
        for (const CriterionRow::DetailPart &part :
            CriterionRow::detailParts(s.scorecard->criteria.first()))
            heads << part.heading;
        for (const RubricCriterion &c : Rubric::builtin().criteria)
            rows << c.name;
        for (const LensScore &l : s.scorecard->lenses)
            rows << Lenses::title(l.id);
    }
    // Reactions and questions count as headings because the answer below them must not start on a
    // new page by itself.
    for (const QATurn &t : s.turns)
        heads << t.reaction << t.question;
    static const QRegularExpression number(QStringLiteral("^Q[0-9]+ "));
    QStringList found;
    // Stops before the last page, since nothing follows it. A report of one page is never
    // reported.
    for (int i = 0; i + 1 < r.pageTexts.size(); ++i) {
        QStringList lines = r.pageTexts.at(i).split(u'\n');
        // Blank lines and the page number come after the content. Without removing them the page
        // number would always be the last line, and no heading would be found.
        lines.removeIf([&](const QString &line) {
            return line.trimmed().isEmpty()
                || line.trimmed() == SessionReport::pageNumberText(i + 1, r.pages);
        });
        const QString last = lines.isEmpty() ? QString() : lines.last().trimmed();
        const QString tail = squeezed(lines.mid(std::max<qsizetype>(0, lines.size() - 4)).join(""));
        // The test for an empty text is needed: each string ends with the empty one, so a turn
        // without a reaction would flag all the pages looked at.
        const bool heading = std::any_of(heads.cbegin(), heads.cend(),
            [&](const QString &h) { return !h.isEmpty() && tail.endsWith(squeezed(h)); });
        const bool row = std::any_of(
            rows.cbegin(), rows.cend(), [&](const QString &name) { return last.startsWith(name); });
        if (heading || row || number.match(last).hasMatch())
            found << QStringLiteral("page %1: %2").arg(i + 1).arg(last);
    }
    return found;
}

// Whole-page checks every report must pass.
#define CHECK_PAGES(r)                                                                             \
    do {                                                                                           \
        QVERIFY((r).pages > 0);                                                                    \
        QCOMPARE((r).pageTexts.size(), (r).pages);                                                 \
        QVERIFY2((r).outside.isEmpty(), qPrintable((r).outside.mid(0, 8).join("\n")));             \
        QVERIFY2((r).fonts.isEmpty(), qPrintable("not embedded: " + (r).fonts.join(", ")));        \
        for (int page = 0; page < (r).pages; ++page)                                               \
            QVERIFY2((r).pageTexts.at(page).contains(                                              \
                         SessionReport::pageNumberText(page + 1, (r).pages)),                      \
                qPrintable(QString("no page number on page %1").arg(page + 1)));                   \
    } while (false)

} // namespace

// The tests build a session, write it with SessionReport, read the PDF back with read() and
// compare it with the texts the session should give. CHECK_PAGES comes first, so that a broken
// page layout is reported before a missing text.
class TestSessionReport : public QObject
{
    Q_OBJECT

private:
    // The pages of a marked session with two questions.
    static int basePages()
    {
        // The tests of long sessions compare with this count and not with a fixed one, because the
        // number of pages depends on the fonts of the machine.
        const VivaSession small = marked(61, day(4));
        return read(SessionReport(small, std::nullopt, {}).pdf(QPageSize(QPageSize::A4))).pages;
    }

private Q_SLOTS:
    void init()
    {
        // Set before each test because exportWritesThePdf() changes it. Dates and the paper size
        // follow the default locale, so a leftover one would change the results of later tests.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        Dialogs::setResponder({});
    }
    // The responders set by the tests refer to local variables of those tests. They have to be
    // removed before another dialog could call them.
    void cleanup() { Dialogs::setResponder({}); }

    void markedSessionHasEverySectionInOrder()
    {
        // complete() writes the slides into this folder and the report reads them from it, so it
        // has to exist until the PDF is made.
        QTemporaryDir folder;
        const VivaSession s = complete(folder.path());
        const VivaSession before = previous();
        const SessionReport report(s, before, folder.path());
        const QByteArray pdf = report.pdf(QPageSize(QPageSize::A4));
        render(pdf, "marked");
        const Read r = read(pdf);
        CHECK_PAGES(r);
        QCOMPARE(stranded(r, s), QStringList());
        QCOMPARE(r.title, s.title);
        const QString text = body(r, s);
        QStringList fragments = markedFragments(s, before);
        // The screenshots come after everything that markedFragments() lists. Eight are stored and
        // six shown, numbers 1, 2, 4, 5, 7 and 8, at 90, 180, 360, 450, 630 and 720 s.
        fragments << ReportContent::screenshotsHeading() << ReportContent::screenshotsShown(6, 8);
        // Six of the eight, spread from the first to the last.
        for (const int i : { 1, 2, 4, 5, 7, 8 })
            fragments << formatClock(i * 90);
        QCOMPARE(missingInOrder(text, fragments), QString());
        // Only the six chosen screenshots are shown.
        QVERIFY(!text.contains(squeezed(formatClock(3 * 90))));
        QVERIFY(!text.contains(ReportContent::notMarkedText().left(20)));
        // Every page but the first is headed by the title and the date.
        for (int page = 1; page < r.pages; ++page)
            QVERIFY2(squeezed(r.pageTexts.at(page))
                         .startsWith(squeezed(s.title + abbreviatedDateTime(s.createdAt))),
                qPrintable(r.pageTexts.at(page).left(80)));
    }

    // The first page says that there are no marks, and why when the marking failed; what the
    // session has is still there.
    void unmarkedSessionsSaySo_data()
    {
        QTest::addColumn<VivaSession>("session");
        QTest::addColumn<QString>("name");
        QTest::newRow("questioning") << unmarked(VivaPhase::questioning, true, true) << "unmarked";
        QTest::newRow("failed") << unmarked(VivaPhase::failed, true, true) << "failed";
        QTest::newRow("no questions")
            << unmarked(VivaPhase::presenting, false, true) << "no-questions";
    }
    void unmarkedSessionsSaySo()
    {
        QFETCH(VivaSession, session);
        QFETCH(QString, name);
        VivaSession s = session;
        // The note gives an unmarked session something to show in the notes section, also in the
        // row that has no questions.
        s.notes = { note(30, QStringLiteral("[live] Opens with the problem.")) };
        const QByteArray pdf = SessionReport(s, std::nullopt, {}).pdf(QPageSize(QPageSize::A4));
        render(pdf, name);
        const Read r = read(pdf);
        CHECK_PAGES(r);
        // With just one page, the statement that there are no marks is bound to be on the first.
        QCOMPARE(r.pages, 1);
        QStringList fragments { s.title, SessionDetailView::infoLine(s, QLocale()),
            ResultsView::placeholderTitle() };
        // Only a session with a stored error has this text. It is expected between the
        // placeholder's title and the explanation that follows.
        if (s.errorMessage)
            fragments << *s.errorMessage;
        fragments << ReportContent::notMarkedText() << "Questions & answers";
        if (s.turns.isEmpty())
            fragments << QAReview::emptyText();
        for (const QATurn &t : s.turns)
            fragments << QAReview::numberText(t) << t.question << QAReview::answerText(t);
        fragments << "Examiner notes" << s.notes.first().text;
        const QString text = body(r, s);
        QCOMPARE(missingInOrder(text, fragments), QString());
        // Sections that rest on the marking must be left out with their headings, not shown empty.
        // The headings are squeezed because body() returns text without white space.
        QVERIFY(!text.contains(squeezed(ResultsView::cardTitle(ResultsView::Card::summary))));
        QVERIFY(!text.contains(squeezed(DeliveryBox::heading())));
    }

    // Long sessions flow over more pages, each line whole on one page.
    void fortyQuestionsFlowOverPages()
    {
        const int base = basePages();
        const VivaSession forty = withQuestions(40);
        const QByteArray many
            = SessionReport(forty, std::nullopt, {}).pdf(QPageSize(QPageSize::A4));
        render(many, "forty");
        const Read r = read(many);
        CHECK_PAGES(r);
        QCOMPARE(stranded(r, forty), QStringList());
        // Forty questions instead of two must add at least four pages. A report that cut off its
        // content at the page end would stay shorter.
        QVERIFY2(
            r.pages >= base + 4, qPrintable(QString("%1 pages against %2").arg(r.pages).arg(base)));
        // body() removes the lines in the page margins, so an answer that continues on the next
        // page is still found as one run of text.
        QCOMPARE(missingInOrder(body(r, forty), markedFragments(forty, std::nullopt)), QString());
    }

    void longEvidenceFlowsOverPages()
    {
        const int base = basePages();
        const VivaSession evidence = withLongEvidence();
        // Thirty items for each criterion must add at least five pages to the base. The long word
        // added to the comment is covered by CHECK_PAGES, which would report it if it ran past the
        // text area.
        const QByteArray longer
            = SessionReport(evidence, std::nullopt, {}).pdf(QPageSize(QPageSize::A4));
        render(longer, "evidence");
        const Read e = read(longer);
        CHECK_PAGES(e);
        QCOMPARE(stranded(e, evidence), QStringList());
        QVERIFY2(
            e.pages >= base + 5, qPrintable(QString("%1 pages against %2").arg(e.pages).arg(base)));
        QCOMPARE(
            missingInOrder(body(e, evidence), markedFragments(evidence, std::nullopt)), QString());
    }

    // Model text is shown as it is: nothing in it is read as markup.
    void modelTextStaysPlain()
    {
        // The title is tried too, since it appears on the page, in the page header and in the
        // PDF's own properties.
        VivaSession s = marked(50, day(6), QStringLiteral("<h1>Viva</h1> & <b>me</b>"));
        // Read as HTML, the tags would vanish and "&amp;" would print as "&". Read as Markdown,
        // the stars would go. In each case the search for the literal text would fail.
        s.scorecard->overall_comment = QStringLiteral("<b>Bold?</b> &amp; <i>no</i> **stars** "
                                                      "<img src=\"x.png\"> <a href=\"y\">link</a>");
        s.turns[0].answer = QStringLiteral("<table><tr><td>cell</td></tr></table>\nline two");
        const QByteArray pdf = SessionReport(s, std::nullopt, {}).pdf(QPageSize(QPageSize::A4));
        const Read r = read(pdf);
        CHECK_PAGES(r);
        // The answer is looked for in pieces in the order they stand in it, the last being the
        // line after the line break.
        QCOMPARE(missingInOrder(body(r, s),
                     { s.title, s.scorecard->overall_comment, "<table><tr><td>cell</td></tr>",
                         "</table>", "line two" }),
            QString());
    }

    // Screenshots come only from the session's own slides folder, and a missing one is left
    // out without a gap.
    void screenshotsOnlyFromTheSessionFolder()
    {
        QTemporaryDir folder;
        VivaSession s = complete(folder.path());
        // A real, readable picture outside "slides". If it is left out, the reason is its place
        // and not a missing file.
        QVERIFY(QFile::copy(folder.filePath("slides/001.jpg"), folder.filePath("outside.jpg")));
        s.slides = s.slides.mid(0, 3);
        // This path leaves the session's folder and comes back into it, so it leads to an existing
        // file. It still has to be refused, because the file is not in "slides".
        s.slides[0].file = "../" + QFileInfo(folder.path()).fileName() + "/outside.jpg";
        s.slides[1].file = "outside.jpg";
        // The third slide keeps a proper path but loses its file. Now none of the three can be
        // shown, each for a different reason.
        QVERIFY(QFile::remove(folder.filePath("slides/003.jpg")));
        const QByteArray none
            = SessionReport(s, std::nullopt, folder.path()).pdf(QPageSize(QPageSize::A4));
        // With nothing to show, the heading goes as well, so no empty section is left.
        QVERIFY(!body(read(none), s).contains(squeezed(ReportContent::screenshotsHeading())));

        // Just the second slide is made good again. It was taken at 2 x 90 = 180 s, the time
        // looked for below.
        s.slides[1].file = "slides/002.jpg";
        const Read one
            = read(SessionReport(s, std::nullopt, folder.path()).pdf(QPageSize(QPageSize::A4)));
        CHECK_PAGES(one);
        const QString text = body(one, s);
        QCOMPARE(missingInOrder(text, { ReportContent::screenshotsHeading(), formatClock(180) }),
            QString());
        // Three stored, one shown: the count says so.
        QCOMPARE(missingInOrder(text, { ReportContent::screenshotsShown(1, 3) }), QString());
    }

    void paperFollowsTheLocale_data()
    {
        // The territory decides, not the language: Spanish gives Letter for Mexico and Chile but
        // A4 for Spain, and English differs between the United States and Britain. The C locale
        // names no territory and gives A4.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("letter");
        QTest::newRow("en_US") << "en_US" << true;
        QTest::newRow("es_US") << "es_US" << true;
        QTest::newRow("en_CA") << "en_CA" << true;
        QTest::newRow("fr_CA") << "fr_CA" << true;
        QTest::newRow("es_MX") << "es_MX" << true;
        QTest::newRow("es_CL") << "es_CL" << true;
        QTest::newRow("fil_PH") << "fil_PH" << true;
        QTest::newRow("en_GB") << "en_GB" << false;
        QTest::newRow("de_DE") << "de_DE" << false;
        QTest::newRow("en_AU") << "en_AU" << false;
        QTest::newRow("es_ES") << "es_ES" << false;
        QTest::newRow("ja_JP") << "ja_JP" << false;
        QTest::newRow("C") << "C" << false;
    }
    void paperFollowsTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(bool, letter);
        QCOMPARE(SessionReport::pageSizeFor(QLocale(locale)).id(),
            letter ? QPageSize::Letter : QPageSize::A4);
    }

    // The export button asks where (the title as the name, in the Documents folder) and writes
    // a PDF on the locale's paper; a name without ".pdf" gets it.
    void exportWritesThePdf_data()
    {
        // The sizes are in points: A4 is 595.3 x 841.9, rounded here, and Letter is 8.5 x 11
        // inches, or 612 x 792.
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QSizeF>("points");
        QTest::newRow("A4") << "en_GB" << QSizeF(595, 842);
        QTest::newRow("Letter") << "en_US" << QSizeF(612, 792);
    }
    void exportWritesThePdf()
    {
        QFETCH(QString, locale);
        QFETCH(QSizeF, points);
        // Replaces the locale set by init(), and does so before the view exists, so that the whole
        // export runs with it.
        QLocale::setDefault(QLocale(locale));
        TempDataRoot root;
        SessionStore store(root.dataRoot());
        const VivaSession s = marked(64, day(3), QStringLiteral("Final viva: draft 2/3"));
        QVERIFY(store.save(s));
        // There is no controller here. The view has to open and export a stored session without
        // one.
        SessionDetailView view(s, &store, nullptr, "results");
        view.resize(1100, 720);
        Screens::settle(&view);
        FIND_NAMED(QPushButton, button, &view, "detail.export");
        QCOMPARE(button->text(), QString("Export report…"));

        QTemporaryDir out;
        QList<Dialogs::Request> asked;
        // Stands in for the user in each dialog and keeps what was asked. Any request other than
        // the file dialog gets a default answer, and an alert about a failure would show up as a
        // second entry in the list.
        Dialogs::setResponder([&](const Dialogs::Request &request) {
            asked.append(request);
            Dialogs::Answer a;
            if (request.kind == Dialogs::Request::Kind::saveFile)
                a.files = QStringList { out.filePath("for supervisor") };
            return a;
        });
        button->click();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().kind, Dialogs::Request::Kind::saveFile);
        QCOMPARE(asked.first().title, QString("Export report"));
        // The request's directory holds a whole path with the suggested name at its end. The colon
        // and the slash of the title cannot stay in a file name, so "Final viva: draft 2/3" is
        // offered as "Final viva- draft 2-3.pdf".
        QCOMPARE(
            QFileInfo(asked.first().directory).fileName(), QString("Final viva- draft 2-3.pdf"));
        QCOMPARE(asked.first().nameFilters, QStringList { "PDF documents (*.pdf)" });

        // The answer given was "for supervisor", so finding the file under this name shows that
        // the ending was added.
        QFile written(out.filePath("for supervisor.pdf"));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const Read r = read(written.readAll());
        CHECK_PAGES(r);
        QCOMPARE(r.title, s.title);
        // Rounded to whole points before comparing, since the page may be stored as 595.28 points
        // wide.
        QCOMPARE(r.sizes.first().toSize(), points.toSize());
        // Nothing else was left beside it.
        QCOMPARE(QDir(out.path()).entryList(QDir::Files), QStringList { "for supervisor.pdf" });
    }

    // Ctrl+P opens the print dialog; printing to a file writes the same report there, on the
    // paper chosen in the dialog.
    void ctrlPPrints()
    {
        TempDataRoot root;
        SessionStore store(root.dataRoot());
        const VivaSession s = marked(64, day(3));
        QVERIFY(store.save(s));
        SessionDetailView view(s, &store, nullptr, "qa");
        view.resize(1100, 720);
        Screens::settle(&view);
        // A key shortcut acts only in the active window, so the window has to be active before the
        // key press below.
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        FIND_NAMED(QAction, print, &view, "detail.print");
        QCOMPARE(print->shortcut(), QKeySequence(QKeySequence::Print));

        QTemporaryDir out;
        QList<Dialogs::Request> asked;
        Dialogs::setResponder([&](const Dialogs::Request &request) {
            asked.append(request);
            Dialogs::Answer a;
            a.accepted = true;
            // Naming a file in the answer stands for printing to that file, so no printer is
            // needed.
            a.files = QStringList { out.filePath("printed.pdf") };
            return a;
        });
        // The key press is handled before keyClick() returns, and the responder answers at once,
        // so the results can be checked without waiting.
        QTest::keyClick(&view, Qt::Key_P, Qt::ControlModifier);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().kind, Dialogs::Request::Kind::print);
        QCOMPARE(asked.first().title, QString("Print report"));
        QFile printed(out.filePath("printed.pdf"));
        QVERIFY(printed.open(QIODevice::ReadOnly));
        const Read r = read(printed.readAll());
        CHECK_PAGES(r);
        QCOMPARE(missingInOrder(body(r, s), markedFragments(s, std::nullopt)), QString());

        // Cancelled: nothing is written.
        Dialogs::setResponder([&](const Dialogs::Request &) { return Dialogs::Answer {}; });
        // The file from the first print is removed. Otherwise it would still be there after the
        // cancelled one and the check would mean nothing.
        QFile::remove(printed.fileName());
        print->trigger();
        QVERIFY(!QFile::exists(printed.fileName()));
    }

    // A folder that cannot be written and a full disk are named in the alert, and an old
    // report of the same name survives. The filesystem is a small tmpfs in a private user and
    // mount namespace, so the real write path fails as it would on the user's disk.
    void writeFailuresAreExplained_data()
    {
        // Each row gives the shell commands that prepare the small disk; "$1" in them is the mount
        // point. For the read-only case the disk is mounted writable first, so that the old report
        // can be put there, and then remounted.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only folder")
            << "readonly"
            << "mount -t tmpfs -o size=512k tmpfs \"$1\" && echo old report > \"$1/Report.pdf\" "
               "&& mount -o remount,ro \"$1\""
            << "the disk is read-only.";
        QTest::newRow("full disk") << "full"
                                   << "mount -t tmpfs -o size=512k tmpfs \"$1\""
                                   << "the disk is full.";
    }
    void writeFailuresAreExplained()
    {
        QFETCH(QString, mode);
        QFETCH(QString, mount);
        QFETCH(QString, reason);
        const QString unshare = QStandardPaths::findExecutable("unshare");
        if (unshare.isEmpty())
            QSKIP("needs unshare (util-linux)");
        // The mount lives in the child's own namespace. Seen from this process the folder stays
        // empty, and the mount goes away with the child.
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        QProcess child;
        // The argument after the script is the shell's own name, so "$1" is the mount point, "$2"
        // the helper program and "$3" the mode. Mapping the user to root inside the new namespace
        // is what permits the mount. exec replaces the shell, so the exit code is that of the
        // helper.
        child.start(unshare,
            { "--user", "--map-root-user", "--mount", "sh", "-c",
                "{ " + mount + "; } || exit 77; exec \"$2\" \"$1\" \"$3\"", "sh", mountPoint.path(),
                QStringLiteral(REPORT_WRITE_CHILD), mode });
        QVERIFY(child.waitForFinished(120000));
        // 77 is the script's own code for a mount that failed, and 1 is what unshare returns when
        // it cannot make the namespaces. Some systems and containers forbid both, so the test is
        // skipped there.
        if (child.exitCode() == 77 || child.exitCode() == 1)
            QSKIP(qPrintable("no private mount namespace here: "
                + QString::fromLocal8Bit(child.readAllStandardError())));
        QCOMPARE(child.exitCode(), 0);
        // The helper reports over its output, one item to a line, because the disk cannot be
        // looked at from here. value() gives an empty string for a missing line, so short output
        // fails a comparison instead of crashing.
        const QStringList lines = QString::fromUtf8(child.readAllStandardOutput()).split(u'\n');
        QCOMPARE(lines.value(0), ReportExport::saveFailed());
        const QString target = mountPoint.filePath("Report.pdf");
        QCOMPARE(lines.value(1),
            target + " could not be written: " + reason + "||Choose another folder and try again.");
        QCOMPARE(lines.value(2), QString("(none)"));
        // The old report must still have its content after the failed write, in both modes. A
        // write that emptied the target first would lose it.
        QCOMPARE(lines.value(3), QString("old report"));
    }

    void safeFileNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Final project viva"
                               << "Final project viva";
        QTest::newRow("slashes") << "Draft 2/3 \\ final"
                                 << "Draft 2-3 - final";
        QTest::newRow("refused by other systems") << "a:b*c?d\"e<f>g|h"
                                                  << "a-b-c-d-e-f-g-h";
        // White space at the ends goes, and each run inside becomes one space, whether it is made
        // of tabs, spaces or a line break.
        QTest::newRow("white space") << "  one\t\ttwo\nthree  "
                                     << "one two three";
        // U+200E is an invisible mark for text direction. It is replaced like the bell character,
        // since neither could be seen in a file name. The space after \x07 also ends the escape,
        // which would otherwise take in the "a" that follows as another hex digit.
        QTest::newRow("controls") << QString("bell\x07 and\u200e mark") << "bell- and- mark";
        // A dot at the front would hide the file on Unix systems. The dot at the end goes too.
        QTest::newRow("hidden") << "..profile."
                                << "profile";
        // A name that has nothing left but replaced characters, spaces and dots counts as empty
        // and gets the default name.
        QTest::newRow("nothing left") << " / . "
                                      << "Kestova report";
        QTest::newRow("empty") << ""
                               << "Kestova report";
        QTest::newRow("accents and emoji") << "Soutenance é 🎓"
                                           << "Soutenance é 🎓";
    }
    void safeFileNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        VivaSession s;
        s.title = title;
        QCOMPARE(SessionReport::suggestedFileName(s), name + ".pdf");
    }

    // Long titles are cut to whole characters within the byte limit.
    void longTitlesAreCutBetweenCharacters()
    {
        // An é takes two bytes in UTF-8, so the first 150 characters alone need 300 bytes. The
        // limit below is in bytes, as it is on common file systems, not in characters.
        const QString title = QString("é").repeated(150) + QString("🎓").repeated(40);
        const QString name = FileNames::safeName(title, "x");
        QVERIFY(name.toUtf8().size() <= 200);
        // The lower bound makes sure that the name is cut close to the limit and not far shorter
        // than it has to be.
        QVERIFY(name.toUtf8().size() > 190);
        QVERIFY(title.startsWith(name));
        // Half a character left at the end would turn into a replacement mark on the way to UTF-8
        // and back, and the two strings would differ.
        QCOMPARE(QString::fromUtf8(name.toUtf8()), name);
    }
};

KESTOVA_OFFSCREEN_TEST_MAIN(TestSessionReport)
#include "tst_sessionreport.moc"
