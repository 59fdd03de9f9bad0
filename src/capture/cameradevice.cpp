#include "cameradevice.h"

#include <QSet>

#include <algorithm>
#include <numeric>

namespace {

QString firstOf(const QHash<QString, QString> &properties, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString value = properties.value(QString::fromLatin1(key)).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// The identity of the hardware behind a probe, the same whichever provider offers it. V4L2
// capture nodes are named by their bus position and card, which both the V4L2 and the PipeWire
// providers report from the same driver query.
QString baseIdentity(const CameraDevice::Probe &probe)
{
    const auto &p = probe.properties;
    const QString busInfo = firstOf(p, { "v4l2.device.bus_info", "api.v4l2.cap.bus_info" });
    if (!busInfo.isEmpty()) {
        const QString card = firstOf(p, { "v4l2.device.card", "api.v4l2.cap.card" });
        return QStringLiteral("v4l2:%1/%2").arg(busInfo, card);
    }
    const QString objectPath = firstOf(p, { "object.path" });
    if (!objectPath.isEmpty() && !objectPath.contains(QLatin1String("/dev/")))
        return objectPath;
    const QString serial = firstOf(p, { "device.serial" });
    if (!serial.isEmpty())
        return QStringLiteral("serial:") + serial;
    const QString busPath = firstOf(p, { "device.bus_path", "device.bus-path" });
    if (!busPath.isEmpty())
        return QStringLiteral("bus:") + busPath;
    const QString nodeName = firstOf(p, { "node.name" });
    if (!nodeName.isEmpty())
        return QStringLiteral("node:") + nodeName;
    return QStringLiteral("name:") + probe.name;
}

QString nodePath(const CameraDevice::Probe &probe)
{
    return firstOf(probe.properties, { "device.path", "api.v4l2.path", "object.path" });
}

// "/dev/video2" before "/dev/video10": a trailing number compares as a number.
bool nodeBefore(const QString &a, const QString &b)
{
    auto split = [](const QString &s) {
        qsizetype i = s.size();
        while (i > 0 && s[i - 1].isDigit())
            --i;
        return std::pair { s.left(i), s.mid(i) };
    };
    const auto [headA, numberA] = split(a);
    const auto [headB, numberB] = split(b);
    if (headA != headB)
        return headA < headB;
    if (numberA.size() != numberB.size())
        return numberA.size() < numberB.size();
    return numberA < numberB;
}

} // namespace

QList<CameraDevice::Listed> CameraDevice::fromProbes(const QList<Probe> &probes)
{
    // Providers keep the order in which they first appear; each one's devices are listed in node
    // order (providers may report them in any order).
    QList<qsizetype> order(probes.size());
    std::iota(order.begin(), order.end(), 0);
    QHash<QString, qsizetype> providerRank;
    for (const Probe &p : probes)
        providerRank.insert(p.provider, providerRank.value(p.provider, providerRank.size()));
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const qsizetype ra = providerRank.value(probes[a].provider);
        const qsizetype rb = providerRank.value(probes[b].provider);
        if (ra != rb)
            return ra < rb;
        return nodeBefore(nodePath(probes[a]), nodePath(probes[b]));
    });

    // Several capture nodes of one device (a colour and an infrared sensor, say) share a bus
    // position and card: number them within each provider in node order, so each keeps its own
    // id and both providers number them alike.
    QList<QString> ids(probes.size());
    QHash<QString, QList<qsizetype>> groups;
    for (qsizetype i = 0; i < probes.size(); ++i)
        groups[probes[i].provider + QChar(0) + baseIdentity(probes[i])].append(i);
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        QList<qsizetype> &members = it.value();
        std::stable_sort(members.begin(), members.end(), [&](qsizetype a, qsizetype b) {
            return nodeBefore(nodePath(probes[a]), nodePath(probes[b]));
        });
        for (qsizetype n = 0; n < members.size(); ++n) {
            const QString base = baseIdentity(probes[members[n]]);
            ids[members[n]] = n == 0 ? base : QStringLiteral("%1#%2").arg(base).arg(n + 1);
        }
    }

    QList<Listed> listed;
    QSet<QString> seen;
    for (const qsizetype i : order) {
        if (seen.contains(ids[i]))
            continue;
        seen.insert(ids[i]);
        const QString name = probes[i].name.trimmed().isEmpty() ? QStringLiteral("Camera")
                                                                : probes[i].name.trimmed();
        listed.append({ CameraDevice { ids[i], name }, i });
    }
    return listed;
}

QString CameraDevice::settledSelection(const QList<CameraDevice> &cameras, const QString &selected)
{
    if (!selected.isEmpty()
        && std::any_of(cameras.begin(), cameras.end(),
            [&](const CameraDevice &c) { return c.uniqueID == selected; }))
        return selected;
    return cameras.isEmpty() ? QString() : cameras.first().uniqueID;
}
