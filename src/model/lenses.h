#pragma once

#include <QList>
#include <QString>

// The six examiner lenses scored beside the rubric, in the order prompts and score lists use.
namespace Lenses {

struct Lens
{
    QString id;
    QString title;
    QString description;
};

extern const QList<Lens> all;

// The title of the lens with this id; any other id comes back unchanged.
QString title(const QString &id);

} // namespace Lenses
