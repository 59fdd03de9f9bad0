/*
 * Builds the results tab once, in the constructor, from a session that may or may not have a
 * scorecard. Without one it shows a centred placeholder whose hint depends on how far the session
 * got; with one it stacks cards in a scroll area, from the comparison down to the delivery. Scores
 * are matched with the rubric and with the previous session by id, and a missing match leaves out
 * the row or its comparison. Nothing is updated later, so a changed session needs a new view. The
 * static text helpers hold no state and can be used without a view.
 */
#include "resultsview.h"

#include "bulletlist.h"
#include "cardcolumn.h"
#include "comparisonbox.h"
#include "criterionrow.h"
#include "deliverybox.h"
#include "fonts.h"
#include "lensrow.h"
#include "section2.h"
#include "symbollabel.h"
#include "textformat.h"
#include "textlabel.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Takes the font by value, so the caller's font keeps its weight.
QFont withWeight(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

// Returns a copy of the first item with this id, or nothing when there is none. With duplicate ids
// the later ones are ignored.
template <typename T> std::optional<T> firstWithId(const QList<T> &list, const QString &id)
{
    const auto it
        = std::find_if(list.cbegin(), list.cend(), [&](const T &item) { return item.id == id; });
    if (it == list.cend())
        return std::nullopt;
    return *it;
}

Section2 *card(const QString &title, const char *name)
{
    auto *section = new Section2(title);
    // The object name is built from the fixed `name`, not the title, because the title changes
    // with the language.
    section->setObjectName(QStringLiteral("results.card:") + QLatin1String(name));
    return section;
}

// The rows of a card that sit one below the other, 8 points apart.
QWidget *rowStack(QVBoxLayout *&stack)
{
    // The caller gets two things: the holder to put in a card, and through `stack` the layout to
    // add rows to. The holder has no parent until it is added somewhere.
    auto *holder = new QWidget;
    stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    return holder;
}

// A symbol of our own at the font's height, in the dimmed text colour.
SymbolLabel *symbol(const QString &resource, const QFont &font)
{
    return new SymbolLabel(QIcon(resource), QFontMetrics(font).height(), Roles::Color::secondary);
}

// One line with the gate's name on the left and its status on the right, and the examiner's note
// below it when there is one.
QWidget *gateRow(const RubricCriterion &gate, const EthicsGate &status)
{
    auto *holder = new QWidget;
    auto *stack = new QVBoxLayout(holder);
    stack->setContentsMargins(0, 4, 0, 0);
    stack->setSpacing(4);
    auto *line = new QHBoxLayout;
    auto *name
        = new TextLabel(ResultsView::gateTitle(gate), withWeight(Fonts::callout(), QFont::Medium));
    name->setObjectName(QStringLiteral("results.gate"));
    line->addWidget(name);
    // The stretch takes the spare width and so pushes the status to the right edge.
    line->addStretch(1);
    auto *state = new TextLabel(
        ResultsView::gateStatusText(status), withWeight(Fonts::callout(), QFont::Medium));
    state->setObjectName(QStringLiteral("results.gateStatus"));
    state->setRole(ResultsView::gateRole(status));
    line->addWidget(state);
    stack->addLayout(line);
    if (!status.note.isEmpty()) {
        auto *note = new TextLabel(status.note, Fonts::caption());
        note->setObjectName(QStringLiteral("results.gateNote"));
        note->setRole(Roles::Color::secondary);
        note->wrapping()->selectable();
        stack->addWidget(note);
    }
    return holder;
}

} // namespace

ResultsView::ResultsView(
    const VivaSession &session, const std::optional<VivaSession> &previous, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("results"));
    // The scorecard alone decides: buildCards() dereferences it without a further check, so it
    // must not be called for an unmarked session.
    if (session.scorecard)
        buildCards(session, previous);
    else
        buildPlaceholder(session);
}

QString ResultsView::placeholderHint(const VivaSession &session)
{
    // Starts with a space because it is appended to a finished sentence.
    const QString kept = tr(" Your transcript, screens and examiner conversation are saved.");
    // As the header decides: questions that stopped go on before any marking.
    if (session.phase == VivaPhase::questioning && !session.turns.isEmpty())
        return tr("Press Resume questions above to go on where the questions stopped; the "
                  "marking follows them.")
            + kept;
    // Leaves out `kept`, which would promise a saved transcript where there is none. This test
    // comes after the one for stopped questions, so a session that can be resumed gets that hint
    // even with an empty transcript.
    if (session.transcript.isEmpty())
        return tr("There is nothing to mark: no speech was recognised in this session.");
    return tr("Press Retry marking above.") + kept;
}

QString ResultsView::rubricTitle(const Rubric &rubric, double weightedMark)
{
    // The mark is rounded to one decimal for display only: 63.96 reads as 64.0.
    return tr("Rubric (") + rubric.module + tr(") — weighted mark ")
        + cformat("%.1f", weightedMark);
}

QString ResultsView::cardTitle(Card card)
{
    // There is no default case, so a compiler can warn when a new card is added without a title.
    // `outcomes` breaks out to the last return, which also gives the function a value on every
    // path.
    switch (card) {
    case Card::summary:
        return tr("Examiner's summary");
    case Card::lenses:
        return tr("Examiner lenses (beyond the rubric)");
    case Card::actions:
        return tr("Top actions for next session");
    case Card::strengths:
        return tr("Strengths");
    case Card::weaknesses:
        return tr("Weaknesses");
    case Card::claims:
        return tr("Claims made without enough support");
    case Card::contradictions:
        return tr("Inconsistencies with your submitted materials");
    case Card::outcomes:
        break;
    }
    return tr("Learning outcomes");
}

QString ResultsView::placeholderTitle()
{
    return tr("Not marked yet");
}

QString ResultsView::gateTitle(const RubricCriterion &gate)
{
    return gate.name + tr(" (pass/fail gate)");
}

QString ResultsView::gateStatusText(const EthicsGate &status)
{
    // A copy, because replace() changes the string in place and the stored status must keep its
    // underscores for gateRole().
    QString shown = status.status;
    return shown.replace(u'_', u' ');
}

Roles::Color ResultsView::gateRole(const EthicsGate &status)
{
    // Compares the stored status exactly, including case; an empty or unknown status is therefore
    // orange.
    return status.status == QLatin1String("confirmed") ? Roles::Color::green : Roles::Color::orange;
}

QString ResultsView::actionNumber(qsizetype index)
{
    // Turns the zero-based index into a number from one: index 2 gives "3.". The cast makes the
    // argument match %lld whatever type qsizetype is on the platform.
    return cformat("%lld", (long long)(index + 1)) + u'.';
}

QString ResultsView::claimText(const Contradiction &contradiction)
{
    return tr("You said: ") + contradiction.claim;
}

void ResultsView::buildPlaceholder(const VivaSession &session)
{
    auto *outer = new QVBoxLayout(this);
    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    QFont big = Fonts::largeTitle();
    // symbol() takes its size from the font's height, so enlarging the font enlarges the icon: 20
    // points would become 32.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    SymbolLabel *document = symbol(QStringLiteral(":/icons/document-search.svg"), big);
    document->setObjectName(QStringLiteral("results.placeholderSymbol"));
    column->addWidget(document, 0, Qt::AlignHCenter);
    auto *heading = new TextLabel(placeholderTitle(), Fonts::title3());
    heading->setObjectName(QStringLiteral("results.placeholder"));
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto *hint = new TextLabel(placeholderHint(session), Fonts::body());
    hint->setObjectName(QStringLiteral("results.placeholderHint"));
    hint->setRole(Roles::Color::secondary);
    hint->setAlignment(Qt::AlignHCenter);
    hint->wrapping();
    column->addWidget(hint);
    // Equal stretches above and below keep the column in the middle of the tab's height.
    outer->addStretch(1);
    outer->addLayout(column);
    outer->addStretch(1);
}

void ResultsView::buildCards(const VivaSession &session, const std::optional<VivaSession> &previous)
{
    const Scorecard &sc = *session.scorecard;
    // A session that carries no rubric is shown against the built-in one.
    const Rubric &rubric = session.rubric ? *session.rubric : Rubric::builtin();
    // Empty both when there is no previous session and when the previous one has no scorecard; the
    // rows below then get nothing to compare with.
    const std::optional<Scorecard> before = previous ? previous->scorecard : std::nullopt;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = CardColumn::scrollArea(QStringLiteral("results.scroll"));
    scroll->setAccessibleName(tr("Results"));
    outer->addWidget(scroll);
    auto *page = new CardColumn(980, QStringLiteral("results"));
    QVBoxLayout *cards = page->blocks();
    scroll->setWidget(page);

    // The comparison is optional and comes first, above the summary.
    if (session.comparison) {
        auto *box = new ComparisonBox(*session.comparison);
        box->setObjectName(QStringLiteral("results.card:comparison"));
        cards->addWidget(box);
    }

    auto *summary = card(cardTitle(Card::summary), "summary");
    auto *comment = new TextLabel(sc.overall_comment, Fonts::body());
    comment->setObjectName(QStringLiteral("results.comment"));
    summary->addContent(comment->wrapping()->selectable());
    if (!sc.confidence_note.isEmpty()) {
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        SymbolLabel *info = symbol(QStringLiteral(":/icons/info.svg"), Fonts::caption());
        info->setObjectName(QStringLiteral("results.confidenceSymbol"));
        // Aligned to the top so that the symbol stays beside the first line when the note wraps.
        line->addWidget(info, 0, Qt::AlignTop);
        auto *note = new TextLabel(sc.confidence_note, Fonts::caption());
        note->setObjectName(QStringLiteral("results.confidence"));
        note->setRole(Roles::Color::secondary);
        line->addWidget(note->wrapping()->selectable(), 1);
        summary->addContent(line);
    }
    cards->addWidget(summary);

    auto *rubricCard = card(rubricTitle(rubric, sc.weightedMark), "criteria");
    // The rubric drives this loop, so rows follow its order and not the scorecard's. A criterion
    // without a score is skipped, and a score whose id is not in the rubric does not appear.
    for (const RubricCriterion &c : rubric.graded()) {
        const auto s = firstWithId(sc.criteria, c.id);
        if (!s)
            continue;
        rubricCard->addContent(
            new CriterionRow(c, *s, before ? firstWithId(before->criteria, c.id) : std::nullopt));
    }
    // The scorecard holds a single gate status, so it is paired with the rubric's first gate. A
    // rubric without gates gets no gate row.
    if (const QList<RubricCriterion> gates = rubric.gates(); !gates.isEmpty())
        rubricCard->addContent(gateRow(gates.first(), sc.ethics_gate));
    cards->addWidget(rubricCard);

    auto *lenses = card(cardTitle(Card::lenses), "lenses");
    QVBoxLayout *lensStack = nullptr;
    lenses->addContent(rowStack(lensStack));
    // Here the scorecard drives the loop: each lens it holds gets a row in its order, and the
    // previous score is looked up by id.
    for (const LensScore &l : sc.lenses)
        lensStack->addWidget(
            new LensRow(l, before ? firstWithId(before->lenses, l.id) : std::nullopt));
    cards->addWidget(lenses);

    auto *actions = card(cardTitle(Card::actions), "actions");
    // Counts by index because the number shown comes from the position in the list.
    for (qsizetype i = 0; i < sc.top_actions.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        QFont numberFont = Fonts::body();
        numberFont.setBold(true);
        auto *number = new TextLabel(actionNumber(i), Fonts::monoDigits(numberFont));
        row->addWidget(number, 0, Qt::AlignTop);
        auto *text = new TextLabel(sc.top_actions.at(i), Fonts::body());
        text->setObjectName(QStringLiteral("results.action"));
        row->addWidget(text->wrapping()->selectable(), 1);
        actions->addContent(row);
    }
    cards->addWidget(actions);

    auto *pair = new QHBoxLayout;
    pair->setSpacing(18);
    auto *strengths = card(cardTitle(Card::strengths), "strengths");
    strengths->addContent(new BulletList(sc.strengths, Roles::Color::green));
    auto *weaknesses = card(cardTitle(Card::weaknesses), "weaknesses");
    weaknesses->addContent(new BulletList(sc.weaknesses, Roles::Color::orange));
    // Equal stretch factors share the width evenly; the top alignment lets the two cards keep
    // their own heights when one list is longer.
    pair->addWidget(strengths, 1, Qt::AlignTop);
    pair->addWidget(weaknesses, 1, Qt::AlignTop);
    cards->addLayout(pair);

    // This card and the next appear only when they have entries, unlike the summary, lenses,
    // actions and outcomes, which are added even when empty.
    if (!sc.unsupported_claims.isEmpty()) {
        auto *claims = card(cardTitle(Card::claims), "claims");
        claims->addContent(new BulletList(sc.unsupported_claims, Roles::Color::red));
        cards->addWidget(claims);
    }

    if (!sc.contradictions.isEmpty()) {
        auto *found = card(cardTitle(Card::contradictions), "contradictions");
        // Each entry is the claim with the conflicting material below it, 2 points apart so that
        // the two read as one.
        for (const Contradiction &c : sc.contradictions) {
            auto *entry = new QVBoxLayout;
            entry->setSpacing(2);
            auto *said = new TextLabel(claimText(c), withWeight(Fonts::callout(), QFont::Medium));
            said->setObjectName(QStringLiteral("results.claim"));
            entry->addWidget(said->wrapping()->selectable());
            auto *conflict = new TextLabel(c.conflict, Fonts::callout());
            conflict->setRole(Roles::Color::secondary);
            entry->addWidget(conflict->wrapping()->selectable());
            found->addContent(entry);
        }
        cards->addWidget(found);
    }

    auto *outcomes = card(cardTitle(Card::outcomes), "outcomes");
    for (const LOScore &lo : sc.learning_outcomes) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        QFont idFont = Fonts::body();
        idFont.setBold(true);
        auto *id = new TextLabel(lo.id, idFont);
        // Each row is a layout of its own, so the fixed widths of the id and the band are what
        // line up the comments from row to row.
        id->setFixedWidth(40);
        row->addWidget(id, 0, Qt::AlignTop);
        auto *band = new TextLabel(lo.band, Fonts::body());
        band->setRole(Roles::Color::secondary);
        band->setFixedWidth(100);
        row->addWidget(band, 0, Qt::AlignTop);
        auto *comment = new TextLabel(lo.comment, Fonts::callout());
        comment->setObjectName(QStringLiteral("results.outcome"));
        row->addWidget(comment->wrapping()->selectable(), 1);
        outcomes->addContent(row);
    }
    cards->addWidget(outcomes);

    // The previous delivery is passed on its own, whether or not that session was marked.
    if (session.delivery) {
        auto *box
            = new DeliveryBox(*session.delivery, previous ? previous->delivery : std::nullopt);
        box->setObjectName(QStringLiteral("results.card:delivery"));
        cards->addWidget(box);
    }
    // Takes the height left over, so that a few short cards stay at the top and are not spread
    // out.
    cards->addStretch(1);
}
