/*
 * Holds the constant table of questions the examiner asks beside a rubric's own criteria, and
 * turns an id from that table into display text. Rubric::name() falls back on the lookup here when
 * no criterion has the id, so one call there resolves both kinds of id. Nothing here keeps state
 * beyond the table.
 */
#include "lenses.h"

namespace Lenses {

// Each row is id, title, description, in the order the struct declares them. All three are
// strings, so swapped values would still compile. The ids are the lookup keys for title().
const QList<Lens> all = {
    { QStringLiteral("contribution"), QStringLiteral("Contribution to knowledge & technology"),
        QStringLiteral(
            "Did the student clearly state what is new, separate it from prior work "
            "(named), and defend why it is a contribution to the body of knowledge and to "
            "practice/technology, rather than engineering glue?") },
    { QStringLiteral("evidence"), QStringLiteral("Evidence & working proof"),
        QStringLiteral("Did the student show or describe concrete evidence that the work is real: "
                       "prototype, demo, measured results, proofs, data, with honest numbers and "
                       "their limits?") },
    { QStringLiteral("stakeholders"), QStringLiteral("Stakeholder & expert validation"),
        QStringLiteral("Did the student show engagement with real people (supervisor, domain "
                       "experts, practitioners, potential users), what was learned from them, and "
                       "what changed because of it? Claims of conversations without specifics earn "
                       "little.") },
    { QStringLiteral("depth"), QStringLiteral("Depth of explanation"),
        QStringLiteral("Could the student explain mechanisms, not just name them? Did they go "
                       "beyond the slide text, use examples, and explain the why?") },
    { QStringLiteral("defence"), QStringLiteral("Handling challenge & honesty"),
        QStringLiteral("Under pressure, did the student answer directly, give evidence, concede "
                       "real limits, avoid over-claiming, and keep composure?") },
    { QStringLiteral("consistency"), QStringLiteral("Consistency with submitted materials"),
        QStringLiteral("Do the spoken claims and numbers match the submitted documents? Penalise "
                       "unexplained contradictions; credit acknowledged and explained changes.") },
};

QString title(const QString &id)
{
    // A linear scan is enough for a table this short. "depth" gives "Depth of explanation", while
    // "criterion1" matches no row and is returned as it came.
    for (const Lens &lens : all) {
        if (lens.id == id)
            return lens.title;
    }
    return id;
}

} // namespace Lenses
