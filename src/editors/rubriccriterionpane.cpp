/*
 * Builds the form for one criterion of a RubricDraft and writes the user's changes back to it. The
 * constructor copies the criterion into the controls once; after that data flows only from the
 * controls, through edit(), into the draft. The pane knows its criterion by position, so it has to
 * be built again when criteria are added, removed or reordered.
 */
#include "rubriccriterionpane.h"

#include "rubricdraft.h"
#include "rubricpanefield.h"
#include "rubrictextedit.h"
#include "rubricweights.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QVBoxLayout>

using RubricPaneField::field;
using RubricPaneField::lineEdit;
using RubricPaneField::note;

// draft is kept as a plain pointer and used on each keystroke, so it must outlive the pane.
RubricCriterionPane::RubricCriterionPane(RubricDraft *draft, int index, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_index(index)
{
    setObjectName(QStringLiteral("rubric.criterion"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // For a position outside the list only a placeholder is shown. No editing control is created
    // and m_weight stays null, so nothing here can reach edit().
    if (index < 0 || index >= draft->rubric().criteria.size()) {
        auto *none = note(QStringLiteral("Select a criterion."), this);
        none->setFont(font());
        none->setObjectName(QStringLiteral("rubric.noCriterion"));
        column->addWidget(none);
        column->addStretch(1);
        return;
    }

    const RubricCriterion criterion = draft->criterion(index);
    column->addWidget(topRow());
    column->addWidget(
        note(QStringLiteral("Weight 0% makes this a pass/fail gate (like the signed ethics "
                            "application): it is checked and reported but not part of the mark. "
                            "Changing an ID breaks the progress trend for that criterion."),
            this));

    auto *descriptor = RubricTextEdit::fixed(70, this);
    descriptor->setObjectName(QStringLiteral("rubric.descriptor"));
    // Filled before the signal is connected, so that showing the text cannot write it back to the
    // draft. The band texts below keep the same order.
    descriptor->setText(criterion.descriptor);
    connect(descriptor, &RubricTextEdit::edited, this,
        [this](const QString &text) { edit([&](RubricCriterion &c) { c.descriptor = text; }); });
    column->addWidget(field(QStringLiteral("What this criterion assesses"), descriptor, this));

    // Walks the band order backwards to put the highest band at the top.
    for (auto it = Rubric::bandOrder.crbegin(); it != Rubric::bandOrder.crend(); ++it) {
        // A copy, because the handler below captures the band and runs long after the loop has
        // ended.
        const QString band = *it;
        auto *text = RubricTextEdit::fixed(54, this);
        text->setObjectName(QStringLiteral("rubric.bandText:") + band);
        // A band without an entry shows as empty text. It gets an entry only once the user types
        // in its field.
        text->setText(criterion.bands.value(band));
        connect(text, &RubricTextEdit::edited, this, [this, band](const QString &value) {
            edit([&](RubricCriterion &c) { c.bands.insert(band, value); });
        });
        QWidget *titled = field(bandHeading(band, draft->rubric().bandMarks), text, this);
        titled->setObjectName(QStringLiteral("rubric.bandField:") + band);
        column->addWidget(titled);
    }
    column->addStretch(1);
}

// A band that is present with an empty range gives "Good  ()"; the question mark appears only when
// the band is missing from the map.
QString RubricCriterionPane::bandHeading(
    const QString &band, const QMap<QString, QString> &bandMarks)
{
    const auto it = bandMarks.constFind(band);
    const QString range = it == bandMarks.constEnd() ? QStringLiteral("?") : *it;
    return band + QStringLiteral("  (") + range + u')';
}

QWidget *RubricCriterionPane::topRow()
{
    const RubricCriterion criterion = m_draft->criterion(m_index);
    auto *box = new QWidget(this);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);

    auto *name = lineEdit(
        criterion.name, QStringLiteral("Criterion name"), QStringLiteral("rubric.name"), box);
    // textEdited reports typing only, not setText(), so filling a field from code never counts as
    // an edit.
    connect(name, &QLineEdit::textEdited, this,
        [this](const QString &text) { edit([&](RubricCriterion &c) { c.name = text; }); });

    auto *id = lineEdit(
        criterion.id, QStringLiteral("e.g. methodology"), QStringLiteral("rubric.id"), box);
    id->setFixedWidth(170);
    connect(id, &QLineEdit::textEdited, this,
        [this](const QString &text) { edit([&](RubricCriterion &c) { c.id = text; }); });

    m_weight = lineEdit(RubricWeights::fieldText(criterion.weight), QStringLiteral("0"),
        QStringLiteral("rubric.weight"), box);
    m_weight->setFixedWidth(70);
    m_weight->setAlignment(Qt::AlignRight);
    // Taken on every keystroke; the field is tidied to its shown form when it is left, which
    // writes nothing.
    connect(m_weight, &QLineEdit::textEdited, this, [this](const QString &text) {
        // Text that does not parse leaves the draft at the last accepted weight, so a half-typed
        // number does no harm to the stored value.
        if (const std::optional<double> weight = RubricWeights::parseEntry(text))
            edit([&](RubricCriterion &c) { c.weight = *weight; });
    });
    connect(m_weight, &QLineEdit::editingFinished, this, [this] {
        const QSignalBlocker blocker(m_weight);
        // The text comes from the draft, not from what was typed, so an entry that was refused is
        // replaced by the last accepted weight.
        m_weight->setText(RubricWeights::fieldText(m_draft->criterion(m_index).weight));
    });

    row->addWidget(field(QStringLiteral("Name"), name, box), 1, Qt::AlignTop);
    row->addWidget(
        field(QStringLiteral("ID (short, used to track progress)"), id, box), 0, Qt::AlignTop);
    row->addWidget(field(QStringLiteral("Weight %"), m_weight, box), 0, Qt::AlignTop);
    return box;
}

// Takes a fresh copy, changes one part and hands the whole back, so edits made earlier in other
// fields are kept. setCriterion() compares the two and stays silent when nothing differs. The
// change runs before this returns, which is why callers may capture by reference.
void RubricCriterionPane::edit(const std::function<void(RubricCriterion &)> &change)
{
    RubricCriterion criterion = m_draft->criterion(m_index);
    change(criterion);
    m_draft->setCriterion(m_index, criterion);
}
