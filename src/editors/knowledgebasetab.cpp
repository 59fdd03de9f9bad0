#include "knowledgebasetab.h"

#include "desktop.h"
#include "dialogs.h"
#include "fonts.h"
#include "icons.h"
#include "knowledgebase.h"
#include "palette.h"
#include "plainlabel.h"
#include "textformat.h"

#include <QAction>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QLabel *secondaryText(const QString &name, const QString &text, const QFont &font)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    PlainLabel::setTextRole(label, Roles::Color::secondary);
    return label;
}

QPushButton *button(const QString &name, const QString &text)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

} // namespace

KnowledgeBaseTab::KnowledgeBaseTab(KnowledgeBase *kb, QWidget *parent)
    : QWidget(parent)
    , m_kb(kb)
    , m_list(new QTreeWidget)
    , m_empty(secondaryText(QStringLiteral("kb.empty"), emptyText(), Fonts::body()))
    , m_tokens(secondaryText(QStringLiteral("kb.tokens"), {}, Fonts::body()))
{
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addWidget(secondaryText(QStringLiteral("kb.intro"),
        QStringLiteral("These are the \"submitted materials\" the examiner has read before your "
                       "viva. It uses them to check consistency and spot gaps; marks come only "
                       "from what you say and show in the session."),
        Fonts::callout()));

    m_list->setObjectName(QStringLiteral("kb.list"));
    m_list->setColumnCount(2);
    m_list->setHeaderHidden(true);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_list->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *reveal = new QAction(QStringLiteral("Reveal in file manager"), m_list);
    reveal->setObjectName(QStringLiteral("kb.reveal"));
    auto *remove = new QAction(QStringLiteral("Remove"), m_list);
    remove->setObjectName(QStringLiteral("kb.remove"));
    remove->setShortcut(QKeySequence::Delete);
    remove->setShortcutContext(Qt::WidgetShortcut);
    m_list->addActions({ reveal, remove });
    column->addWidget(m_list, 1);
    m_empty->setParent(m_list->viewport());
    m_empty->setAlignment(Qt::AlignCenter);
    m_list->viewport()->installEventFilter(this);

    auto *buttons = new QHBoxLayout;
    QPushButton *add = button(QStringLiteral("kb.add"), QStringLiteral("Add files\u2026"));
    QPushButton *open = button(QStringLiteral("kb.openFolder"), QStringLiteral("Open folder"));
    QPushButton *reload = button(QStringLiteral("kb.reload"), QStringLiteral("Reload"));
    buttons->addWidget(add);
    buttons->addWidget(open);
    buttons->addWidget(reload);
    buttons->addStretch(1);
    buttons->addWidget(m_tokens);
    column->addLayout(buttons);
    column->addWidget(secondaryText(QStringLiteral("kb.note"),
        QStringLiteral("Supported: .md, .txt, .pdf, .pptx (slide text + notes). The first "
                       "examiner call caches this context, so later calls in a session are "
                       "cheap."),
        Fonts::caption()));

    connect(reveal, &QAction::triggered, this, [this] {
        if (const QString file = currentFile(); !file.isEmpty())
            Desktop::reveal(file);
    });
    connect(remove, &QAction::triggered, this, &KnowledgeBaseTab::removeCurrent);
    connect(add, &QPushButton::clicked, this, &KnowledgeBaseTab::addFiles);
    connect(open, &QPushButton::clicked, this, [this] { Desktop::openFolder(m_kb->folder()); });
    connect(reload, &QPushButton::clicked, kb, &KnowledgeBase::reload);
    connect(kb, &KnowledgeBase::filesChanged, this, &KnowledgeBaseTab::showFiles);
    connect(kb, &KnowledgeBase::approxTokensChanged, this, &KnowledgeBaseTab::showTokens);
    showFiles();
    showTokens();
}

QString KnowledgeBaseTab::emptyText()
{
    return QStringLiteral("Nothing submitted yet. Add your report, slides or notes with Add "
                          "files\u2026 and the examiner reads them before every viva.");
}

bool KnowledgeBaseTab::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize)
        placeEmptyNote();
    return QWidget::eventFilter(watched, event);
}

void KnowledgeBaseTab::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The sizes' dimmed colour is given to each row.
    if (event->type() == QEvent::PaletteChange)
        showFiles();
}

void KnowledgeBaseTab::placeEmptyNote()
{
    m_empty->setVisible(m_kb->files().isEmpty());
    const QRect area = m_list->viewport()->rect().adjusted(24, 0, -24, 0);
    const int height = qMin(area.height(), m_empty->heightForWidth(area.width()));
    m_empty->setGeometry(
        area.left(), area.top() + (area.height() - height) / 3, area.width(), height);
}

// Integer division drops the remainder: 12999 gives "≈ 12k tokens" and 999 gives "≈ 0k tokens".
QString KnowledgeBaseTab::tokenEstimate(qint64 tokens)
{
    return QStringLiteral("\u2248 ") + cformat("%lld", (long long)(tokens / 1000))
        + QStringLiteral("k tokens");
}

void KnowledgeBaseTab::showFiles()
{
    const QString selected = currentFile();
    m_list->clear();
    const QColor dim = Roles::color(Roles::Color::secondary, m_list->palette());
    const QFont digits = Fonts::monoDigits(Fonts::body());
    for (const QString &file : m_kb->files()) {
        const QFileInfo info(file);
        // Exactly "pdf": other spellings get the plain document symbol.
        const bool pdf = info.suffix() == QStringLiteral("pdf");
        auto *item = new QTreeWidgetItem(m_list);
        item->setText(0, info.fileName());
        item->setIcon(0,
            pdf ? Icons::get(QStringLiteral("application-pdf"), QStringLiteral("x-office-document"))
                : Icons::get(QStringLiteral("text-x-generic")));
        item->setData(0, pathRole, file);
        item->setData(
            0, symbolRole, pdf ? QStringLiteral("doc.richtext") : QStringLiteral("doc.text"));
        item->setText(1, KnowledgeBase::sizeLabel(file));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setForeground(1, dim);
        item->setFont(1, digits);
        if (file == selected)
            m_list->setCurrentItem(item);
    }
    placeEmptyNote();
}

void KnowledgeBaseTab::showTokens()
{
    m_tokens->setText(tokenEstimate(m_kb->approxTokens()));
}

// Installs the chooser just before it is used, so the dialog belongs to this tab, then leaves the
// rest of the job to the knowledge base.
void KnowledgeBaseTab::addFiles()
{
    // The chooser may outlive this tab; it then opens its dialog without a parent.
    QPointer<QWidget> parent = this;
    m_kb->setFileChooser([parent](const QStringList &filters) -> std::optional<QStringList> {
        const QStringList files
            = Dialogs::openFiles(parent, QStringLiteral("Add files"), QString(), filters);
        // A cancelled dialog gives an empty list, which is reported as no answer instead of as a
        // choice of zero files.
        if (files.isEmpty())
            return std::nullopt;
        return files;
    });
    m_kb->addFilesInteractively();
}

// Asks first and removes only in the confirm callback. The path is copied before the question, so
// a change of the current row meanwhile does not change which file is removed.
void KnowledgeBaseTab::removeCurrent()
{
    const QString file = currentFile();
    if (file.isEmpty())
        return;
    // The callback holds this guarded pointer instead of the tab, so it needs neither the tab nor
    // a knowledge base that still exists.
    QPointer<KnowledgeBase> kb = m_kb;
    Dialogs::confirm(this,
        QStringLiteral("Remove \u201C") + QFileInfo(file).fileName()
            + QStringLiteral("\u201D from the knowledge base?"),
        QStringLiteral("The file is moved to the Trash. The examiner no longer reads it."),
        QStringLiteral("Move to Trash"), [kb, file] {
            // The list may have changed while the question was open.
            if (kb && kb->files().contains(file))
                kb->remove(file);
        });
}

// An empty string means that no row is current; callers test for that before acting.
QString KnowledgeBaseTab::currentFile() const
{
    const QTreeWidgetItem *item = m_list->currentItem();
    return item ? item->data(0, pathRole).toString() : QString();
}
