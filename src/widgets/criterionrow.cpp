/*
 * Builds one collapsible row for a rubric criterion, with a header line on top and a details block
 * beneath. The constructor creates both at once, so expanding the row only changes what is
 * visible. Clicks on the toggle go through setOpen, which keeps m_open, the arrow and the block's
 * visibility in step. The detail texts come from static helpers that need only the criterion and
 * the score, not a row.
 */
#include "criterionrow.h"

#include "bulletlist.h"
#include "deltalabel.h"
#include "elidedlabel.h"
#include "fonts.h"
#include "scorebar.h"
#include "textformat.h"
#include "textlabel.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QFont bold(QFont f)
{
    f.setBold(true);
    return f;
}

} // namespace

CriterionRow::CriterionRow(const RubricCriterion &criterion, const CriterionScore &score,
    const std::optional<CriterionScore> &previous, QWidget *parent)
    : QWidget(parent)
    , m_toggle(new QToolButton)
{
    // The criterion's id tells rows apart; the child widgets below carry the same names in each
    // row.
    setObjectName(QStringLiteral("criterion:") + criterion.id);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    m_toggle->setObjectName(QStringLiteral("criterion.toggle"));
    m_toggle->setAutoRaise(true);
    m_toggle->setArrowType(Qt::RightArrow);
    m_toggle->setAccessibleName(tr("Show details"));
    line->addWidget(m_toggle);

    QFont nameFont = Fonts::callout();
    nameFont.setWeight(QFont::Medium);
    // One line: cut short with an ellipsis where the card is too narrow for the whole name.
    auto *name = new ElidedLabel(criterion.name);
    name->setFont(nameFont);
    // ElidedLabel ignores its width hint by default. Preferred makes the layout offer the full
    // name's width, while the label's zero minimum width still lets it shrink.
    name->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    name->setObjectName(QStringLiteral("criterion.name"));
    line->addWidget(name);

    auto *weight = new TextLabel(weightPercentText(criterion.weight), Fonts::caption());
    weight->setObjectName(QStringLiteral("criterion.weight"));
    weight->setRole(Roles::Color::secondary);
    line->addWidget(weight);
    // Takes up the spare width, so the columns after it sit at the right edge. The fixed widths of
    // band and mark keep them aligned from row to row.
    line->addStretch(1);

    auto *band = new TextLabel(score.band, Fonts::caption());
    band->setObjectName(QStringLiteral("criterion.band"));
    band->setRole(Roles::Color::secondary);
    band->setFixedWidth(90);
    band->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(band);

    auto *bar = new ScoreBar(double(score.mark), 100, double(score.mark));
    bar->setObjectName(QStringLiteral("criterion.bar"));
    line->addWidget(bar);

    auto *mark = new TextLabel(
        cformat("%lld", (long long)score.mark), Fonts::monoDigits(bold(Fonts::body())));
    mark->setObjectName(QStringLiteral("criterion.mark"));
    mark->setFixedWidth(30);
    mark->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(mark);

    // With no previous score no cell is added and the line ends at the mark. Marks of 72 now and
    // 65 before give a delta of 7, shown with the up arrow.
    if (previous) {
        auto *delta = new DeltaLabel(double(score.mark - previous->mark));
        // Replaces the general name that DeltaLabel gives itself.
        delta->setObjectName(QStringLiteral("criterion.delta"));
        line->addWidget(DeltaLabel::inColumn(delta, 70));
    }
    stack->addLayout(line);

    // m_details has no value until here, so setOpen(true) must not be called earlier. makeDetails
    // in turn needs m_toggle, whose size sets the indent.
    m_details = makeDetails(criterion, score);
    // An explicitly hidden child stays hidden when its parent is shown, so the row starts
    // collapsed.
    m_details->setVisible(false);
    stack->addWidget(m_details);

    connect(m_toggle, &QToolButton::clicked, this, [this] { setOpen(!m_open); });
}

QWidget *CriterionRow::makeDetails(const RubricCriterion &criterion, const CriterionScore &score)
{
    auto *details = new QWidget;
    details->setObjectName(QStringLiteral("criterion.details"));
    auto *stack = new QVBoxLayout(details);
    // Indented past the disclosure arrow.
    stack->setContentsMargins(m_toggle->sizeHint().width() + 4, 6, 0, 6);
    stack->setSpacing(8);
    // A part without items is left out whole, so no heading stands over an empty list.
    for (const DetailPart &part : detailParts(score)) {
        if (part.items.isEmpty())
            continue;
        stack->addWidget(new TextLabel(part.heading, bold(Fonts::caption())));
        auto *list = new BulletList(part.items, part.dots);
        list->setObjectName(part.name);
        stack->addWidget(list);
    }
    if (const std::optional<QString> next = nextBandText(criterion, score)) {
        auto *line = new TextLabel(*next, Fonts::caption());
        line->setObjectName(QStringLiteral("criterion.nextBand"));
        line->setRole(Roles::Color::secondary);
        line->wrapping()->selectable();
        stack->addWidget(line);
    }
    return details;
}

// The early return relies on m_open starting false, which matches the arrow and hidden block set
// up by the constructor.
void CriterionRow::setOpen(bool open)
{
    if (open == m_open)
        return;
    m_open = open;
    m_toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    m_details->setVisible(open);
}

QList<CriterionRow::DetailPart> CriterionRow::detailParts(const CriterionScore &score)
{
    return {
        { tr("Evidence"), score.evidence, Roles::Color::secondary,
            QStringLiteral("criterion.evidence") },
        { tr("What held it back"), score.gaps, Roles::Color::orange,
            QStringLiteral("criterion.gaps") },
        { tr("How to improve"), score.improve, Roles::Color::blue,
            QStringLiteral("criterion.improve") },
    };
}

std::optional<QString> CriterionRow::nextBandText(
    const RubricCriterion &criterion, const CriterionScore &score)
{
    const auto next = nextBand(criterion, score);
    if (!next)
        return std::nullopt;
    // A next band "Merit" with the descriptor "Clear argument" reads "Next band (Merit): Clear
    // argument".
    return tr("Next band (") + next->first + QStringLiteral("): ") + next->second;
}

std::optional<std::pair<QString, QString>> CriterionRow::nextBand(
    const RubricCriterion &criterion, const CriterionScore &score)
{
    const qsizetype at = Rubric::bandOrder.indexOf(score.band);
    // indexOf gives -1 for a band not in the list. With five bands, index 4 is the top one and
    // stops here, while index 3 goes on to read entry 4.
    if (at < 0 || at + 1 >= Rubric::bandOrder.size())
        return std::nullopt;
    const QString next = Rubric::bandOrder.at(at + 1);
    const auto it = criterion.bands.constFind(next);
    if (it == criterion.bands.constEnd())
        return std::nullopt;
    return std::pair { next, *it };
}
