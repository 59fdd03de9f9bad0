// Exports a marked session's report into a folder on a small filesystem that the caller has
// mounted: read-only, or filled here before the export. Prints the alert's title and text, the
// path written ("(none)" when none) and what Report.pdf holds afterwards. Run inside a private
// mount namespace.

#include "dialogs.h"
#include "reportexport.h"
#include "resultsessions.h"

#include <QApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString mode = QString::fromLocal8Bit(argv[2]);
    const QString target = folder + QStringLiteral("/Report.pdf");

    if (mode == QLatin1String("full")) {
        QFile old(target);
        if (!old.open(QIODevice::WriteOnly) || old.write("old report") != 10)
            return 3;
        old.close();
        QFile filler(folder + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return 3;
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) { }
    }

    QString alert = QStringLiteral("(no alert)\n");
    Dialogs::setResponder([&](const Dialogs::Request &request) {
        Dialogs::Answer answer;
        if (request.kind == Dialogs::Request::Kind::saveFile)
            answer.files = QStringList { target };
        else if (request.kind == Dialogs::Request::Kind::alert)
            alert = request.title + u'\n' + QString(request.text).replace(u'\n', u'|') + u'\n';
        return answer;
    });
    const SessionReport report(
        ResultSessions::marked(64, ResultSessions::day(2)), std::nullopt, QString());
    const QString written = ReportExport::save(nullptr, report);

    QFile kept(target);
    const QByteArray held = kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray("(gone)");
    std::printf("%s%s\n%s\n", qPrintable(alert), written.isEmpty() ? "(none)" : qPrintable(written),
        held.left(10).constData());
    return 0;
}
