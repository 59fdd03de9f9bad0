#include "speechmodelchoice.h"

#include "modelstore.h"

#include <QSettings>

QString SpeechModelChoice::configuredRecognizer()
{
    const QString value = QSettings().value(QStringLiteral("speechRecognizer")).toString();
    return engineNames().contains(value) ? value : defaultRecognizer;
}

QStringList SpeechModelChoice::engineNames()
{
    QStringList names { pocketSphinx };
    for (const CatalogModel &model : CatalogModel::all()) {
        if (model.kind == CatalogModel::Kind::recogniser)
            names << model.name;
    }
    return names;
}
