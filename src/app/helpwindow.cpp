/*
 * Builds the help page once, in the constructor: a heading, then one label for each string that
 * paragraphs() returns, all in a column handed to the ReadingWindow base. paragraphs() is static
 * and needs only the two paths, so the text can be had without making a window. The paths are
 * written into the labels when the window is made and do not follow later changes.
 */
#include "helpwindow.h"

#include "fonts.h"
#include "plainlabel.h"

#include <QDir>
#include <QLabel>
#include <QVBoxLayout>

HelpWindow::HelpWindow(const QString &dataRoot, const QString &settingsFile, QWidget *parent)
    : ReadingWindow(QStringLiteral("help"), tr("Kestova Help"), parent)
{
    // Made without a parent and passed to setContent() once it is filled; the labels are its
    // children and go with it.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(10);
    QLabel *title = PlainLabel::make(
        tr("Rehearse your viva"), Fonts::title2(), Roles::Color::primary, content);
    column->addWidget(title);
    for (const QString &paragraph : paragraphs(dataRoot, settingsFile)) {
        QLabel *label = PlainLabel::make(paragraph, Fonts::body(), Roles::Color::primary, content);
        // All paragraphs share this name, so a search by it finds the whole text but not the
        // heading.
        label->setObjectName(QStringLiteral("help.text"));
        // Selectable, so that a folder's path can be copied out of the text.
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(label);
    }
    // Takes up the spare height, so in a tall window the paragraphs stay together at the top
    // instead of spreading out.
    column->addStretch(1);

    setContent(content, tr("Help"), QSize(620, 560));
}

// The order of the list is the order on the page. QDir only joins names here and neither checks
// nor creates a folder: a data root of /data gives /data/Sessions, whether or not it exists. The
// settings file is already a full path and is not joined to the root.
QStringList HelpWindow::paragraphs(const QString &dataRoot, const QString &settingsFile)
{
    const QDir root(dataRoot);
    const auto path = [](const QString &p) { return QDir::toNativeSeparators(p); };
    // The folder names and key combinations are spelled out here, so a change to one of them
    // elsewhere must be made in this text too. Each path is filled in after tr(), which keeps the
    // text to be translated constant and lets a translation place %1 where its grammar needs it.
    return {
        tr("Kestova lets you practise the oral defence of your project in front of an examiner "
           "played by Claude. You present while Kestova records your camera, microphone and one "
           "screen and writes down what you say; then the examiner asks you questions one at a "
           "time, aloud, and listens to your spoken answers. At the end it marks the session "
           "against a marking rubric, compares it with your previous marked session and tells "
           "you what to work on next."),
        tr("1. Open Settings (Ctrl+,) and choose how Kestova reaches the examiner: the Claude Code "
           "command-line tool, logged in to your subscription, or an Anthropic API key. Add your "
           "report, slides and notes under Knowledge base: the examiner reads them."),
        tr("2. In Mock viva, check the camera preview and the screen to record, give the session "
           "a title and press Start viva. Present as you would on the day."),
        tr("3. Press Ctrl+Enter (or End presentation → Questions) when you have finished. Answer "
           "each question out loud and press Ctrl+Enter (Finish answer) when you are done; End "
           "viva now goes straight to the marking."),
        tr("4. Your sessions are listed in the sidebar, newest first, with their marks. Open one "
           "for its results, questions and answers, replay and the examiner's notes; Progress "
           "charts every marked session, and Marking rubric edits the rubrics."),
        tr("If Kestova is closed during the questions, what you have said so far is kept: open "
           "the session and press Resume questions to go on."),
        tr("Where Kestova keeps your things:"),
        tr("Sessions (each with its recordings, screenshots and transcript): %1")
            .arg(path(root.filePath(QStringLiteral("Sessions")))),
        tr("Your submitted materials: %1")
            .arg(path(root.filePath(QStringLiteral("KnowledgeBase")))),
        tr("Your own marking rubrics: %1").arg(path(root.filePath(QStringLiteral("Rubrics")))),
        tr("Settings: %1. The API key is kept in your desktop keyring, never in a file.")
            .arg(path(settingsFile)),
        tr("Deleting a session, a rubric or a submitted file moves it to the Trash."),
        tr("Keyboard Shortcuts (Ctrl+?) lists every key Kestova answers to."),
    };
}
