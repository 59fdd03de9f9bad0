#include "rubric.h"

#include "hashing.h"
#include "lenses.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <cstdio>

namespace {

// Spaces, tabs and other space separators; line breaks are kept.
QString trimmedSpaces(const QString &text)
{
    // For a text of nothing but spaces, begin runs up to end, the second loop does not start, and
    // mid() gets length 0. The result is then empty, which is what validation() tests for blank
    // names.
    auto isSpace = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text.at(begin)))
        ++begin;
    while (end > begin && isSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

QString wholePercent(double weight)
{
    // llround() has no defined result outside the 64-bit range, about 9.22e18, so larger values,
    // infinity and NaN go through snprintf instead. A weight of 0.15 gives "15". The buffer has
    // room for the largest double, which has 309 digits.
    const double percent = weight * 100.0;
    if (std::fabs(percent) < 9.0e18)
        return QString::number(std::llround(percent));
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.0f", std::round(percent));
    return QString::fromLatin1(buffer);
}

} // namespace

// These strings are also the keys of Rubric::bandMarks and RubricCriterion::bands. Changing one
// here makes lookups in rubrics already stored under the old name come back empty.
const QStringList Rubric::bandOrder = {
    QStringLiteral("Fail"),
    QStringLiteral("Marginal fail"),
    QStringLiteral("Pass"),
    QStringLiteral("Satisfactory"),
    QStringLiteral("Good"),
    QStringLiteral("Very good"),
    QStringLiteral("Exceptional"),
};

RubricCriterion RubricCriterion::fromJson(const Json::Object &json)
{
    // The values fill the struct by position, so they must follow the order in which the members
    // are declared. Swapping two strings would compile and put the text in the wrong field.
    return { json.required<QString>(u"id"), json.required<QString>(u"name"),
        json.required<double>(u"weight"), json.required<QString>(u"descriptor"),
        json.required<QMap<QString, QString>>(u"bands") };
}

void RubricCriterion::write(Json::Writer &out) const
{
    out.put("bands", bands)
        .put("descriptor", descriptor)
        .put("id", id)
        .put("name", name)
        .put("weight", weight);
}

QJsonObject RubricCriterion::toJson() const
{
    return Json::Writer::object(*this);
}

Rubric::Threshold Rubric::Threshold::fromJson(const Json::Object &json)
{
    return { json.required<QString>(u"range"), json.required<QString>(u"meaning") };
}

void Rubric::Threshold::write(Json::Writer &out) const
{
    out.put("meaning", meaning).put("range", range);
}

QJsonObject Rubric::Threshold::toJson() const
{
    return Json::Writer::object(*this);
}

Rubric Rubric::fromJson(const Json::Object &json)
{
    return { json.required<QString>(u"module"), json.required<QMap<QString, QString>>(u"bandMarks"),
        json.required<QList<RubricCriterion>>(u"criteria"),
        json.required<QList<Threshold>>(u"thresholds") };
}

void Rubric::write(Json::Writer &out) const
{
    out.put("bandMarks", bandMarks)
        .put("criteria", criteria)
        .put("module", module)
        .put("thresholds", thresholds);
}

QJsonObject Rubric::toJson() const
{
    return Json::Writer::object(*this);
}

const Rubric &Rubric::builtin()
{
    // The function-local static runs the lambda on the first call, once even when threads race,
    // and the reference stays valid until the program ends. RubricLibrary uses this rubric as its
    // first entry and as its fallback, so there is nothing to fall back on if it fails to load.
    static const Rubric rubric = [] {
        QFile file(QStringLiteral(":/Module/rubric.json"));
        if (!file.open(QIODevice::ReadOnly))
            qFatal("rubric.json missing from app bundle");
        try {
            return Json::decode<Rubric>(file.readAll());
        } catch (const Json::DecodeError &) {
            qFatal("rubric.json missing from app bundle");
        }
    }();
    return rubric;
}

QList<RubricCriterion> Rubric::graded() const
{
    QList<RubricCriterion> result;
    for (const RubricCriterion &criterion : criteria) {
        if (criterion.weight > 0)
            result.append(criterion);
    }
    return result;
}

QList<RubricCriterion> Rubric::gates() const
{
    QList<RubricCriterion> result;
    for (const RubricCriterion &criterion : criteria) {
        // Written as the exact negation of the test in graded(), so each criterion lands in one of
        // the two lists and not in both, even if its weight is NaN.
        if (!(criterion.weight > 0))
            result.append(criterion);
    }
    return result;
}

// Divides by the weights that actually found a score, not by 1. With weights 0.6 and 0.4 and marks
// 70 and 50 the result is (42 + 20) / 1.0 = 62; if the second criterion has no score it is 42 /
// 0.6 = 70. Gates and scores with unknown ids do not count, and no match at all gives 0.
double Rubric::weightedMark(const QList<CriterionScore> &scores) const
{
    double weightTotal = 0;
    double weightedSum = 0;
    for (const RubricCriterion &criterion : graded()) {
        for (const CriterionScore &score : scores) {
            if (score.id == criterion.id) {
                weightTotal += criterion.weight;
                weightedSum += double(score.mark) * criterion.weight;
                // The first score with the id wins; a duplicate must not add the criterion's
                // weight twice.
                break;
            }
        }
    }
    return weightTotal > 0 ? weightedSum / weightTotal : 0;
}

QString Rubric::name(const QString &id) const
{
    for (const RubricCriterion &criterion : criteria) {
        if (criterion.id == id)
            return criterion.name;
    }
    // Criteria are searched first, so a criterion sharing an id with a lens shows its own name. An
    // id known to neither comes back unchanged.
    return Lenses::title(id);
}

QString Rubric::promptText() const
{
    QString text = QStringLiteral("MODULE: ") + module;
    QStringList bandsLine;
    // Walks bandOrder rather than the map, because QMap would list the bands alphabetically. A
    // band without a mark range still appears, with nothing after its name.
    for (const QString &band : bandOrder)
        bandsLine.append(band + u' ' + bandMarks.value(band));
    text += QStringLiteral("\nBand \u2192 mark range: ") + bandsLine.join(QStringLiteral("; "))
        + QStringLiteral("\n\n");

    for (const RubricCriterion &criterion : criteria) {
        text += QStringLiteral("### [") + criterion.id + QStringLiteral("] ") + criterion.name
            + QStringLiteral(" \u2014 ");
        if (criterion.weight > 0)
            text += QStringLiteral("weight ") + wholePercent(criterion.weight) + u'%';
        else
            text += QStringLiteral("pass/fail gate, not in the mark");
        text += u'\n' + criterion.descriptor + u'\n';
        for (const QString &band : bandOrder) {
            const QString entry = criterion.bands.value(band);
            // Bands without text are left out here, so the examiner sees no empty bullet points.
            if (!entry.isEmpty())
                text += QStringLiteral("- ") + band + QStringLiteral(": ") + entry + u'\n';
        }
        text += u'\n';
    }

    text += QStringLiteral("### Overall grade thresholds and learning outcomes\n");
    for (const Threshold &threshold : thresholds)
        text += QStringLiteral("- ") + threshold.range + QStringLiteral(": ") + threshold.meaning
            + u'\n';
    return text;
}

Rubric::Validation Rubric::validation() const
{
    static const QRegularExpression idForm(QStringLiteral("^[a-z0-9_-]+$"));
    static const QRegularExpression rangeForm(QStringLiteral("^\\s*\\d+\\s*-\\s*\\d+\\s*$"),
        QRegularExpression::UseUnicodePropertiesOption);
    Validation result;
    const QList<RubricCriterion> gradedCriteria = graded();

    if (trimmedSpaces(module).isEmpty())
        result.errors.append(QStringLiteral("Give the rubric a name."));
    if (gradedCriteria.isEmpty())
        result.errors.append(QStringLiteral("At least one criterion needs a weight above 0%."));
    for (const RubricCriterion &criterion : criteria) {
        if (criterion.id.isEmpty() || !idForm.match(criterion.id).hasMatch()) {
            result.errors.append(QStringLiteral("ID \"") + criterion.id
                + QStringLiteral("\" \u2014 use lowercase letters, digits, - or _ only."));
            break;
        }
    }
    QSet<QString> ids;
    for (const RubricCriterion &criterion : criteria)
        ids.insert(criterion.id);
    if (ids.size() < criteria.size())
        result.errors.append(QStringLiteral("Two criteria share the same ID."));
    // A criterion without a name (or an ID) is called by its place in the list.
    const auto placeName
        = [](qsizetype index) { return QStringLiteral("Criterion ") + QString::number(index + 1); };
    for (qsizetype i = 0; i < criteria.size(); ++i) {
        const RubricCriterion &criterion = criteria.at(i);
        if (!trimmedSpaces(criterion.name).isEmpty())
            continue;
        result.errors.append(
            (criterion.id.isEmpty() ? placeName(i)
                                    : QStringLiteral("Criterion \"") + criterion.id + u'"')
            + QStringLiteral(" has no name."));
    }

    if (!gradedCriteria.isEmpty()) {
        double sum = 0;
        for (const RubricCriterion &criterion : gradedCriteria)
            sum += criterion.weight;
        // The bounds themselves pass: 0.995 - 1.0 is a hair above 0.005 in doubles.
        if (sum < 0.995 || sum > 1.005) {
            char buffer[512];
            std::snprintf(buffer, sizeof buffer,
                "Weights add up to %.0f%%, not 100%%. The overall mark is still a "
                "weighted average, so this only matters for how you read the "
                "percentages.",
                sum * 100.0);
            result.warnings.append(QString::fromUtf8(buffer));
        }
    }
    for (const QString &band : bandOrder) {
        if (!rangeForm.match(bandMarks.value(band)).hasMatch()) {
            result.warnings.append(QStringLiteral("Band \"") + band
                + QStringLiteral("\" has no mark range like 60-69."));
            break;
        }
    }
    for (qsizetype i = 0; i < criteria.size(); ++i) {
        const RubricCriterion &criterion = criteria.at(i);
        if (!criterion.descriptor.isEmpty())
            continue;
        bool anyBandText = false;
        for (const QString &band : bandOrder)
            anyBandText = anyBandText || !criterion.bands.value(band).isEmpty();
        if (!anyBandText)
            result.warnings.append(
                (trimmedSpaces(criterion.name).isEmpty() ? placeName(i)
                                                         : u'"' + criterion.name + u'"')
                + QStringLiteral(" has no descriptor or band descriptions "
                                 "\u2014 the examiner has little to mark it "
                                 "against."));
    }
    return result;
}

size_t qHash(const RubricCriterion &v, size_t seed)
{
    return Hashing::fields(seed, v.id, v.name, v.weight, v.descriptor, v.bands);
}

size_t qHash(const Rubric::Threshold &v, size_t seed)
{
    return Hashing::fields(seed, v.range, v.meaning);
}

size_t qHash(const Rubric &v, size_t seed)
{
    // Has to hash no more than operator== compares, so that equal rubrics get equal hashes.
    return Hashing::fields(seed, v.module, v.bandMarks, v.criteria, v.thresholds);
}
