/*
 * Shows one session's delivery figures as a grid of label, value and previous value, with a
 * footnote below. rows() prepares the texts as plain data and the constructor only lays them out,
 * so the wording can be had without a widget. The previous column is formatted from the earlier
 * session's stats, and stays blank when there are none.
 */
#include "deliverybox.h"

#include "fonts.h"
#include "textformat.h"
#include "textlabel.h"

#include <QGridLayout>

#include <algorithm>
#include <cmath>

namespace {

QString integer(qint64 value)
{
    return cformat("%lld", (long long)value);
}

} // namespace

// heading() is static, so it can be called here before the base class is constructed.
DeliveryBox::DeliveryBox(
    const DeliveryStats &d, const std::optional<DeliveryStats> &previous, QWidget *parent)
    : Section2(heading(), parent)
{
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(6);
    const QList<Row> all = rows(d, previous);
    for (int i = 0; i < all.size(); ++i) {
        const Row &row = all.at(i);
        // The row number ends each object name, so the names depend on the order in rows():
        // "delivery.value:0" is the presentation length and "delivery.value:2" the filler words.
        const QString n = QString::number(i);
        auto *label = new TextLabel(row.label, Fonts::body());
        label->setObjectName(QStringLiteral("delivery.label:") + n);
        label->setRole(Roles::Color::secondary);
        auto *value = new TextLabel(row.value, Fonts::monoDigits(Fonts::body()));
        value->setObjectName(QStringLiteral("delivery.value:") + n);
        value->selectable();
        // The cell is there, empty, when there is nothing to compare with.
        auto *before = new TextLabel(
            row.previous ? previousText(*row.previous) : QString(), Fonts::caption());
        before->setObjectName(QStringLiteral("delivery.previous:") + n);
        before->setRole(Roles::Color::tertiary);
        grid->addWidget(label, i, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(value, i, 1, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(before, i, 2, Qt::AlignLeft | Qt::AlignVCenter);
    }
    // Column 3 holds no widget. It absorbs the spare width, which keeps the three real columns
    // together at the left.
    grid->setColumnStretch(3, 1);
    addContent(grid);

    auto *note = new TextLabel(footnote(), Fonts::caption());
    note->setObjectName(QStringLiteral("delivery.footnote"));
    note->setRole(Roles::Color::secondary);
    note->wrapping();
    addContent(note);
}

QString DeliveryBox::heading()
{
    return tr("Delivery measurements");
}

// The prefix is added only when the cell is built; Row::previous holds the bare value.
QString DeliveryBox::previousText(const QString &value)
{
    return tr("previous: ") + value;
}

QString DeliveryBox::whole(double value)
{
    // Truncation drops the fraction: 132.9 gives "132" and -0.5 gives "0". The range test has to
    // come before the cast, which is undefined for a value that does not fit. The upper bound is
    // itself one too large and is refused, while the lower bound still fits.
    const double t = std::trunc(value);
    // Beyond what a 64-bit integer holds (or not a number): no whole number to show.
    if (!std::isfinite(t) || t >= 9223372036854775808.0 || t < -9223372036854775808.0)
        return QStringLiteral("—");
    return cformat("%lld", static_cast<long long>(t));
}

QString DeliveryBox::fillerText(const DeliveryStats &d)
{
    // The leading number is the stored count, not a sum over the breakdown. A count of 7 with er
    // 2, like 2 and um 3 gives "7  (um ×3, er ×2, like ×2)".
    QString text = integer(d.fillerCount);
    if (d.fillerBreakdown.isEmpty())
        return text;
    QList<std::pair<QString, qint64>> entries;
    for (auto it = d.fillerBreakdown.cbegin(); it != d.fillerBreakdown.cend(); ++it)
        entries.append({ it.key(), it.value() });
    // Equal counts keep the breakdown's alphabetical order.
    std::stable_sort(entries.begin(), entries.end(),
        [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList parts;
    for (const auto &[word, count] : entries)
        parts.append(word + QStringLiteral(" ×") + integer(count));
    return text + QStringLiteral("  (") + parts.join(QStringLiteral(", ")) + u')';
}

QList<DeliveryBox::Row> DeliveryBox::rows(
    const DeliveryStats &d, const std::optional<DeliveryStats> &previous)
{
    // Calls the formatter only when there is a previous session, so the lambdas below can take the
    // stats by reference. The return type is spelled out because the two returns have different
    // types.
    const auto before = [&](auto field) -> std::optional<QString> {
        if (!previous)
            return std::nullopt;
        return field(*previous);
    };
    // A target of 15.0 minutes reads "(target 15:00)". Some previous values are shorter than the
    // current ones: the pace has no unit, the fillers no breakdown and the average answer no
    // seconds.
    return {
        { tr("Presentation length"),
            formatClock(d.presentationSeconds) + tr(" (target ")
                + whole(d.targetPresentationMinutes) + QStringLiteral(":00)"),
            before([](const DeliveryStats &p) { return formatClock(p.presentationSeconds); }) },
        { tr("Speaking pace"), whole(d.wordsPerMinute) + tr(" words/min"),
            before([](const DeliveryStats &p) { return whole(p.wordsPerMinute); }) },
        { tr("Filler words"), fillerText(d),
            before([](const DeliveryStats &p) { return integer(p.fillerCount); }) },
        { tr("Long pauses (> 4 s)"), integer(d.longPauses),
            before([](const DeliveryStats &p) { return integer(p.longPauses); }) },
        { tr("Screens shown"), integer(d.slidesShown),
            before([](const DeliveryStats &p) { return integer(p.slidesShown); }) },
        { tr("Average answer"),
            counted(whole(d.avgAnswerWords), tr("word"), tr("words")) + QStringLiteral(" · ")
                + whole(d.avgAnswerSeconds) + QStringLiteral(" s"),
            before([](const DeliveryStats &p) {
                return counted(whole(p.avgAnswerWords), tr("word"), tr("words"));
            }) },
    };
}

QString DeliveryBox::footnote()
{
    return tr("Speech recognition usually drops \"um\"/\"uh\", so filler counts are a lower bound. "
              "130–160 wpm is a comfortable viva pace.");
}
