/*
 * Holds the rubric being edited together with the selected pane, and tells listeners what kind of
 * change took place. Setters compare first and emit edited() only for a real difference, while
 * changes to the lists emit reshaped() and then edited(). State is updated before the signals go
 * out, so a slot that reads the draft sees the new contents.
 */
#include "rubricdraft.h"

RubricDraft::RubricDraft(QObject *parent)
    : QObject(parent)
{ }

// Emits all three signals even if the rubric equals the old one, so listeners are rebuilt in any
// case.
void RubricDraft::reset(const Rubric &rubric)
{
    m_rubric = rubric;
    m_selection = Pane::general();
    Q_EMIT reshaped();
    Q_EMIT edited();
    Q_EMIT selectionChanged();
}

void RubricDraft::select(Pane pane)
{
    if (pane == m_selection)
        return;
    m_selection = pane;
    Q_EMIT selectionChanged();
}

void RubricDraft::setModule(const QString &module)
{
    if (module == m_rubric.module)
        return;
    m_rubric.module = module;
    Q_EMIT edited();
}

void RubricDraft::setBandMark(const QString &band, const QString &text)
{
    // An emptied field keeps the band, with the empty text.
    const auto it = m_rubric.bandMarks.constFind(band);
    // A band that is missing differs from one with empty text, so setting "" on a missing band
    // still inserts it.
    if (it != m_rubric.bandMarks.constEnd() && *it == text)
        return;
    m_rubric.bandMarks.insert(band, text);
    Q_EMIT edited();
}

bool RubricDraft::validCriterion(int index) const
{
    return index >= 0 && index < m_rubric.criteria.size();
}

RubricCriterion RubricDraft::criterion(int index) const
{
    return validCriterion(index) ? m_rubric.criteria.at(index) : RubricCriterion {};
}

// Stays silent on equal content, so writing back an unchanged criterion does not count as an edit.
void RubricDraft::setCriterion(int index, const RubricCriterion &criterion)
{
    if (!validCriterion(index) || m_rubric.criteria.at(index) == criterion)
        return;
    m_rubric.criteria[index] = criterion;
    Q_EMIT edited();
}

QString RubricDraft::threshold(int index, ThresholdField field) const
{
    if (index < 0 || index >= m_rubric.thresholds.size())
        return {};
    const Rubric::Threshold &t = m_rubric.thresholds.at(index);
    return field == ThresholdField::range ? t.range : t.meaning;
}

void RubricDraft::setThreshold(int index, ThresholdField field, const QString &text)
{
    if (index < 0 || index >= m_rubric.thresholds.size())
        return;
    Rubric::Threshold &t = m_rubric.thresholds[index];
    QString &target = field == ThresholdField::range ? t.range : t.meaning;
    if (target == text)
        return;
    target = text;
    Q_EMIT edited();
}

void RubricDraft::addThreshold()
{
    m_rubric.thresholds.append(Rubric::Threshold {});
    Q_EMIT reshaped();
    Q_EMIT edited();
}

void RubricDraft::removeThreshold(int index)
{
    if (index < 0 || index >= m_rubric.thresholds.size())
        return;
    m_rubric.thresholds.removeAt(index);
    Q_EMIT reshaped();
    Q_EMIT edited();
}

// With ids criterion1, criterion2 and criterion4 the search starts at 4, finds it taken and
// settles on criterion5.
void RubricDraft::addCriterion()
{
    qsizetype n = m_rubric.criteria.size() + 1;
    const auto taken = [this](const QString &id) {
        return std::any_of(m_rubric.criteria.cbegin(), m_rubric.criteria.cend(),
            [&id](const RubricCriterion &c) { return c.id == id; });
    };
    while (taken(QStringLiteral("criterion%1").arg(n)))
        ++n;

    RubricCriterion c;
    c.id = QStringLiteral("criterion%1").arg(n);
    c.name = QStringLiteral("New criterion");
    c.weight = 0.1;
    for (const QString &band : Rubric::bandOrder)
        c.bands.insert(band, QString());
    m_rubric.criteria.append(c);
    Q_EMIT reshaped();
    Q_EMIT edited();
    // Selected only after the append, since the position must exist by the time a pane is built
    // for it. A fourth criterion gets position 3.
    select(Pane::criterion(int(m_rubric.criteria.size() - 1)));
}

void RubricDraft::removeCriterion()
{
    if (!m_selection.isCriterion() || !validCriterion(m_selection.index))
        return;
    const int index = m_selection.index;
    // Switching first keeps a pane from being built for a criterion that is about to go. The
    // position is saved above because this call overwrites m_selection.
    select(Pane::general());
    m_rubric.criteria.removeAt(index);
    Q_EMIT reshaped();
    Q_EMIT edited();
}

void RubricDraft::move(int direction)
{
    if (!m_selection.isCriterion())
        return;
    const int from = m_selection.index;
    // At the ends the target falls outside the list: moving position 0 up gives -1, and the call
    // does nothing.
    const int to = from + direction;
    if (!validCriterion(from) || !validCriterion(to))
        return;
    m_rubric.criteria.swapItemsAt(from, to);
    // The selection moves first, so that whatever is rebuilt shows the moved criterion.
    m_selection = Pane::criterion(to);
    Q_EMIT reshaped();
    Q_EMIT edited();
    Q_EMIT selectionChanged();
}
