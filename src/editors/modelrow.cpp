#include "modelrow.h"

#include "dialogs.h"
#include "fonts.h"
#include "modelstore.h"
#include "plainlabel.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QPushButton *button(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

ModelRow::ModelRow(ModelStore *store, const QString &prefix, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
{
    setObjectName(prefix);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_state = PlainLabel::make({}, Fonts::callout(), Roles::Color::secondary, this);
    m_state->setObjectName(prefix + QStringLiteral(".state"));
    column->addWidget(m_state);

    // While fetching: the bar and Cancel; else Download and "Use a folder…".
    auto *busy = new QHBoxLayout;
    busy->setContentsMargins(0, 0, 0, 0);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(prefix + QStringLiteral(".progress"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 1000);
    m_cancel = button(QStringLiteral("Cancel"), prefix + QStringLiteral(".cancel"), this);
    busy->addWidget(m_progress, 1);
    busy->addWidget(m_cancel);
    column->addLayout(busy);
    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    m_download = button(QStringLiteral("Download"), prefix + QStringLiteral(".download"), this);
    m_folder
        = button(QStringLiteral("Use a folder\u2026"), prefix + QStringLiteral(".folder"), this);
    actions->addWidget(m_download);
    actions->addWidget(m_folder);
    actions->addStretch(1);
    column->addLayout(actions);

    connect(m_download, &QPushButton::clicked, this, [this] { m_store->startFetch(m_name); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_store->cancel(m_name); });
    connect(m_folder, &QPushButton::clicked, this, &ModelRow::chooseFolder);
    const auto mine = [this](const QString &name) {
        if (name == m_name)
            refresh();
    };
    connect(m_store, &ModelStore::progressChanged, this, mine);
    connect(m_store, &ModelStore::activityChanged, this, mine);
    connect(m_store, &ModelStore::readyChanged, this, mine);
    connect(m_store, &ModelStore::fetchFailed, this, mine);
    refresh();
}

void ModelRow::setModel(const QString &name)
{
    m_name = m_store->model(name) ? name : QString();
    refresh();
}

QString ModelRow::stateText(const ModelStore &store, const QString &name)
{
    const CatalogModel *model = store.model(name);
    if (!model)
        return {};
    const QString total = CatalogModel::sizeText(model->downloadSize());
    const bool voice = model->kind == CatalogModel::Kind::voice;
    switch (store.activity(name)) {
    case ModelStore::Activity::waiting:
        return QStringLiteral("Waiting while another Kestova window downloads it\u2026");
    case ModelStore::Activity::downloading: {
        const double progress = store.progress(name);
        if (progress < 0)
            return QStringLiteral("Downloading\u2026");
        return QStringLiteral("Downloading\u2026 %1 of %2")
            .arg(CatalogModel::sizeText(qint64(progress * double(model->downloadSize()))), total);
    }
    case ModelStore::Activity::checking:
        return QStringLiteral("Checking the files\u2026");
    case ModelStore::Activity::preparing:
        return voice ? QStringLiteral("Preparing the voice\u2026")
                     : QStringLiteral("Preparing the model\u2026");
    case ModelStore::Activity::idle:
        break;
    }
    if (store.isReady(name))
        return QStringLiteral("Ready");
    if (!store.lastError(name).isEmpty())
        return store.lastError(name);
    const qint64 downloaded = store.downloadedBytes(name);
    if (downloaded > 0) {
        return QStringLiteral("Partly downloaded (%1 of %2); Download goes on from there.")
            .arg(CatalogModel::sizeText(downloaded), total);
    }
    return QStringLiteral("Not downloaded (%1)").arg(total);
}

void ModelRow::refresh()
{
    setVisible(!m_name.isEmpty());
    if (m_name.isEmpty())
        return;
    const bool fetching = m_store->isFetching(m_name);
    const bool ready = !fetching && m_store->isReady(m_name);
    const bool failed = !fetching && !ready && !m_store->lastError(m_name).isEmpty();
    m_state->setText(stateText(*m_store, m_name));
    PlainLabel::setTextRole(m_state,
        failed      ? Roles::Color::red
            : ready ? Roles::Color::green
                    : Roles::Color::secondary);

    const double progress = m_store->progress(m_name);
    const bool downloading = m_store->activity(m_name) == ModelStore::Activity::downloading;
    m_progress->setVisible(fetching);
    // Checking and preparing have no measure: the bar just shows that work goes on.
    if (downloading && progress >= 0) {
        m_progress->setRange(0, 1000);
        m_progress->setValue(int(progress * 1000));
    } else {
        m_progress->setRange(0, 0);
    }
    m_cancel->setVisible(fetching);
    m_download->setVisible(!fetching && !ready);
    m_folder->setVisible(!fetching);
}

void ModelRow::chooseFolder()
{
    const CatalogModel *model = m_store->model(m_name);
    if (!model)
        return;
    const QString folder = Dialogs::chooseFolder(this,
        QStringLiteral("Choose the folder with the files of %1").arg(model->title),
        QDir::homePath());
    if (!folder.isEmpty())
        m_store->startUseFolder(m_name, folder);
}
