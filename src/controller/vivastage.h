#pragma once

#include <QMetaType>
#include <QString>

// Where a viva stands. Two stages are equal when they are the same kind and, for an error,
// carry the same message.
struct VivaStage
{
    enum class Kind {
        idle,
        starting,
        presenting,
        examinerThinking,
        answering,
        marking,
        done,
        error
    };

    Kind kind = Kind::idle;
    QString message; // only for Kind::error

    VivaStage() = default;
    VivaStage(Kind k)
        : kind(k)
    { }
    static VivaStage error(const QString &message);

    bool is(Kind k) const { return kind == k; }
    bool operator==(const VivaStage &) const = default;
};

QString toString(VivaStage::Kind kind);

Q_DECLARE_METATYPE(VivaStage)
