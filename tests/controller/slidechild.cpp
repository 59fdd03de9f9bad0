// A viva whose screenshots meet a full disk: run with TMPDIR on a small file system of its own
// (SmallDisk), so the rig's data root lives there. It starts a viva, fills the disk, hands the
// controller one screenshot that finds no room at all, then frees a little room and hands it
// one that fits only in part, then frees the filler and hands it a third. It prints
// "listed FILE SIZE-ON-DISK" for every slide of the session and "file NAME SIZE" for every
// file in the slides folder, then "done".

#include "controllerrig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ControllerRig rig;
    if (!rig.startViva())
        return 3;
    const QString slides = rig.folder() + QStringLiteral("/slides");
    const QByteArray jpeg(48 * 1024, 'j');

    QFile filler(rig.root.path() + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 4;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) { }
    rig.screen->emitScreen(jpeg); // no room at all

    // Room for part of the next one.
    if (!filler.resize(filler.size() - 16 * 1024))
        return 5;
    rig.screen->emitScreen(jpeg);

    filler.close();
    filler.remove();
    rig.screen->emitScreen(jpeg); // room again

    for (const SlideCapture &slide : rig.controller->session()->slides)
        std::printf("listed %s %lld\n", qPrintable(slide.file),
            static_cast<long long>(QFileInfo(rig.folder() + u'/' + slide.file).size()));
    for (const QFileInfo &file : QDir(slides).entryInfoList(QDir::Files | QDir::Hidden))
        std::printf(
            "file %s %lld\n", qPrintable(file.fileName()), static_cast<long long>(file.size()));
    std::printf("done\n");
    return 0;
}
