#include "vivastage.h"

VivaStage VivaStage::error(const QString &message)
{
    VivaStage stage(Kind::error);
    stage.message = message;
    return stage;
}

QString toString(VivaStage::Kind kind)
{
    switch (kind) {
    case VivaStage::Kind::idle:
        return QStringLiteral("idle");
    case VivaStage::Kind::starting:
        return QStringLiteral("starting");
    case VivaStage::Kind::presenting:
        return QStringLiteral("presenting");
    case VivaStage::Kind::examinerThinking:
        return QStringLiteral("examinerThinking");
    case VivaStage::Kind::answering:
        return QStringLiteral("answering");
    case VivaStage::Kind::marking:
        return QStringLiteral("marking");
    case VivaStage::Kind::done:
        return QStringLiteral("done");
    case VivaStage::Kind::error:
        return QStringLiteral("error");
    }
    return {};
}
