/*
 * Builds a form over a rubric draft, filling each control from the draft as it is made. From then
 * on data flows one way, from the user's typing and clicks into the draft's methods. Nothing here
 * listens to the draft, so a change made elsewhere, or a threshold added or removed, shows only in
 * a newly built pane. The threshold rows rely on this: each one keeps the index it was built with.
 */
#include "rubricgeneralpane.h"

#include "rubricdraft.h"
#include "rubricpanefield.h"
#include "rubrictextedit.h"

#include "icons.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

using RubricPaneField::field;
using RubricPaneField::lineEdit;
using RubricPaneField::note;

RubricGeneralPane::RubricGeneralPane(RubricDraft *draft, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
{
    setObjectName(QStringLiteral("rubric.general"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    auto *module
        = lineEdit(draft->rubric().module, QStringLiteral("e.g. 5PRJX047K Final Project — PP viva"),
            QStringLiteral("rubric.module"), this);
    module->setAccessibleName(QStringLiteral("Rubric name"));
    // textEdited, unlike textChanged, is emitted only for the user's own edits, so text set by
    // code is not written back to the draft.
    connect(module, &QLineEdit::textEdited, draft, &RubricDraft::setModule);
    column->addWidget(field(
        QStringLiteral("Rubric name (also tells the examiner which module/assessment this is)"),
        module, this));
    column->addWidget(bandsField());
    column->addWidget(thresholdsField());
    column->addStretch(1);
}

QWidget *RubricGeneralPane::bandsField()
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(6);
    int row = 0;
    // As wide as the longest band name and a sample range need in this font.
    int nameWidth = 0;
    // Measures every name first, because all rows share one label width. A widest name of 95
    // pixels gives max(110, 95 + 8) = 110, one of 130 gives 138.
    for (const QString &band : Rubric::bandOrder)
        nameWidth = qMax(nameWidth, box->fontMetrics().horizontalAdvance(band));
    const int rangeWidth
        = box->fontMetrics().horizontalAdvance(QStringLiteral("e.g. 100-100")) + 16;
    for (const QString &band : Rubric::bandOrder) {
        auto *name = new QLabel(band, box);
        name->setTextFormat(Qt::PlainText);
        name->setFixedWidth(qMax(110, nameWidth + 8));
        // The band name is part of the object name, which keeps the fields of different bands
        // apart.
        auto *range = lineEdit(m_draft->rubric().bandMarks.value(band),
            QStringLiteral("e.g. 60-69"), QStringLiteral("rubric.band:") + band, box);
        range->setFixedWidth(qMax(110, rangeWidth));
        range->setAccessibleName(band + QStringLiteral(" mark range"));
        // The band is captured by copy, since the loop's reference is gone by the time the user
        // types. With the draft as context object, the connection also ends when the draft is
        // destroyed.
        connect(range, &QLineEdit::textEdited, m_draft,
            [this, band](const QString &text) { m_draft->setBandMark(band, text); });
        grid->addWidget(name, row, 0);
        grid->addWidget(range, row, 1);
        ++row;
    }
    // Column 2 holds nothing; it takes the spare width so that names and ranges stay together at
    // the left.
    grid->setColumnStretch(2, 1);
    column->addLayout(grid);
    column->addWidget(
        note(QStringLiteral("Band names are fixed (University of Carrowfield scale); "
                            "the mark ranges are yours. The examiner must give each "
                            "criterion a mark inside the range of the band it picks."),
            box));
    return field(QStringLiteral("Bands and their mark ranges"), box, this);
}

QWidget *RubricGeneralPane::thresholdsField()
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // With no thresholds the loop adds nothing and the box holds just the button.
    for (int i = 0; i < m_draft->rubric().thresholds.size(); ++i)
        column->addWidget(thresholdRow(i));
    auto *add = new QPushButton(QStringLiteral("Add threshold"), box);
    add->setObjectName(QStringLiteral("rubric.addThreshold"));
    connect(add, &QPushButton::clicked, m_draft, &RubricDraft::addThreshold);
    column->addWidget(add, 0, Qt::AlignLeft);
    return field(
        QStringLiteral("Overall grade thresholds / learning-outcome notes (optional)"), box, this);
}

// Builds one row for the threshold at this zero-based index. The index must exist in the draft,
// and the row's three handlers stay right only while the threshold keeps that position.
QWidget *RubricGeneralPane::thresholdRow(int index)
{
    using Field = RubricDraft::ThresholdField;
    auto *rowBox = new QWidget(this);
    auto *row = new QHBoxLayout(rowBox);
    row->setContentsMargins(0, 0, 0, 0);
    // Object names count from 0 and spoken names from 1: index 0 gives "rubric.thresholdRange:0"
    // and "Threshold 1 range".
    const QString suffix = u':' + QString::number(index);

    auto *range
        = lineEdit(m_draft->threshold(index, Field::range), QStringLiteral("Range, e.g. 70-100"),
            QStringLiteral("rubric.thresholdRange") + suffix, rowBox);
    // The placeholder is the widest text expected here, so it sets the width in large fonts; 140
    // pixels is the least.
    range->setFixedWidth(qMax(
        140, range->fontMetrics().horizontalAdvance(QStringLiteral("Range, e.g. 70-100")) + 16));
    const QString number = QString::number(index + 1);
    range->setAccessibleName(QStringLiteral("Threshold ") + number + QStringLiteral(" range"));
    connect(range, &QLineEdit::textEdited, m_draft,
        [this, index](const QString &text) { m_draft->setThreshold(index, Field::range, text); });

    // Grows from one line to four, then scrolls.
    auto *meaning = RubricTextEdit::growing(4, rowBox);
    meaning->setObjectName(QStringLiteral("rubric.thresholdMeaning") + suffix);
    meaning->setPlaceholderText(QStringLiteral("What it means"));
    meaning->setAccessibleName(QStringLiteral("Threshold ") + number + QStringLiteral(" meaning"));
    meaning->setText(m_draft->threshold(index, Field::meaning));
    connect(meaning, &RubricTextEdit::edited, m_draft,
        [this, index](const QString &text) { m_draft->setThreshold(index, Field::meaning, text); });

    auto *remove = new QToolButton(rowBox);
    remove->setObjectName(QStringLiteral("rubric.thresholdRemove") + suffix);
    remove->setAutoRaise(true);
    remove->setIcon(
        Icons::symbol(QStringLiteral("list-remove-symbolic"), QStringLiteral("list-remove")));
    // A tool button shows its icon alone by default, so this minus sign appears only when neither
    // icon name yields an icon.
    remove->setText(QStringLiteral("\u2212"));
    remove->setToolTip(QStringLiteral("Remove threshold"));
    remove->setAccessibleName(QStringLiteral("Remove threshold ") + number);
    connect(
        remove, &QToolButton::clicked, m_draft, [this, index] { m_draft->removeThreshold(index); });

    // Top alignment keeps the range and the remove button beside the first line when the meaning
    // grows taller.
    row->addWidget(range, 0, Qt::AlignTop);
    row->addWidget(meaning, 1, Qt::AlignTop);
    row->addWidget(remove, 0, Qt::AlignTop);
    return rowBox;
}
