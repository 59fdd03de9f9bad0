#pragma once

#include "section2.h"
#include "vivasession.h"

#include <QList>

#include <optional>

// "Delivery measurements": presentation length, pace, fillers, long pauses, screens shown and
// the average answer, each beside the previous session's value, with a footnote on how far the
// counts can be trusted.
class DeliveryBox : public Section2
{
    Q_OBJECT

public:
    struct Row
    {
        QString label;
        QString value;
        std::optional<QString> previous;
        bool operator==(const Row &) const = default;
    };

    DeliveryBox(const DeliveryStats &d, const std::optional<DeliveryStats> &previous,
        QWidget *parent = nullptr);

    static QList<Row> rows(const DeliveryStats &d, const std::optional<DeliveryStats> &previous);
    // The filler count, then its words by count, highest first: "5  (um ×3, like ×2)".
    static QString fillerText(const DeliveryStats &d);
    // A measured number truncated toward zero, as a plain integer ("—" when it has none).
    static QString whole(double value);
    static QString footnote();
    static QString heading(); // the card's title
    static QString previousText(const QString &value); // "previous: 12:41"
};
