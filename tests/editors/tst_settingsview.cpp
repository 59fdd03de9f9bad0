// The settings window: every control writes its setting at once and follows it, the Claude Code
// rows, the tool caption, and the API key, which is saved to the real keyring only and never
// shown again.

#include "accountpicker.h"
#include "appsettings.h"
#include "awaittask.h"
#include "desktop.h"
#include "examinertab.h"
#include "keychain.h"
#include "knowledgebase.h"
#include "palette.h"
#include "screens.h"
#include "settingsrig.h"
#include "settingsview.h"
#include "testfiles.h"
#include "testservices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

namespace {

const char noKeyringProbe[] = "--save-key-without-keyring";

// Types into a control, or picks in it, as the user would.
void change(QWidget *control, const QVariant &value)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        edit->selectAll();
        QTest::keyClicks(edit, value.toString());
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(control)) {
        text->selectAll();
        QTest::keyClicks(text, value.toString());
    } else if (auto *box = qobject_cast<QCheckBox *>(control)) {
        if (box->isChecked() != value.toBool())
            box->click();
    } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        for (int i = 0; i < 100 && spin->value() != value.toInt(); ++i)
            QTest::keyClick(spin, spin->value() < value.toInt() ? Qt::Key_Up : Qt::Key_Down);
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        const int index = combo->findData(value);
        QVERIFY2(index >= 0, qPrintable(value.toString()));
        combo->setCurrentIndex(index);
    } else {
        QFAIL("a control of an unknown kind");
    }
}

// What a control shows, as the setting's value.
QVariant shown(QWidget *control)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control))
        return edit->text();
    if (auto *text = qobject_cast<QPlainTextEdit *>(control))
        return text->toPlainText();
    if (auto *box = qobject_cast<QCheckBox *>(control))
        return box->isChecked();
    if (auto *spin = qobject_cast<QSpinBox *>(control))
        return spin->value();
    if (auto *combo = qobject_cast<QComboBox *>(control))
        return combo->currentData();
    return {};
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.canConvert<double>() && b.canConvert<double>() && a.typeId() != QMetaType::QString
        && b.typeId() != QMetaType::QString)
        return a.toDouble() == b.toDouble();
    return a == b;
}

bool rowShown(QWidget *row)
{
    return row->isVisibleTo(row->window());
}

// Run in a child without a session bus: the key is typed and saved, and the line beside
// "Save key" is printed.
int saveWithoutKeyring()
{
    QTemporaryDir dir;
    QSettings store(dir.filePath("settings.ini"), QSettings::IniFormat);
    AppSettings settings(&store, QString());
    KnowledgeBase kb(dir.path());
    SettingsView view(&settings, &kb);
    view.show();
    auto *key = view.findChild<QLineEdit *>("examiner.apiKey");
    auto *save = view.findChild<QPushButton *>("examiner.saveKey");
    auto *status = view.findChild<QLabel *>("examiner.keyStatus");
    QTest::keyClicks(key, "sk-ant-offline");
    save->click();
    if (!QTest::qWaitFor([&] { return !status->text().isEmpty(); }, 60000))
        std::puts("no answer from the keyring");
    std::printf("status=%s\nkey=%s\nsave=%s\n", qPrintable(status->text()),
        settings.apiKey() == "sk-ant-offline" ? "in memory" : "lost",
        save->isEnabled() ? "enabled" : "disabled");
    return 0;
}

} // namespace

class TestSettingsView : public QObject
{
    Q_OBJECT

    std::unique_ptr<SettingsRig> rig;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<SettingsView> view;

    void open(bool readKeyring = false)
    {
        settings = readKeyring ? std::make_unique<AppSettings>(rig->store.get())
                               : std::make_unique<AppSettings>(rig->store.get(), QString());
        view = std::make_unique<SettingsView>(settings.get(), rig->kb.get());
        view->show();
    }

private Q_SLOTS:
    void init()
    {
        rig = std::make_unique<SettingsRig>();
        QVERIFY(rig->isValid());
    }

    void cleanup()
    {
        view.reset();
        settings.reset();
        rig.reset();
    }

    void windowAndTabs()
    {
        open();
        QCOMPARE(view->windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(view->size(), QSize(620, 520));
        QVERIFY(view->isWindow());
        FIND_NAMED(QTabWidget, tabs, view, "settingsView.tabs");
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Examiner"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Viva"));
        QCOMPARE(tabs->tabText(2), QStringLiteral("Speech"));
        QCOMPARE(tabs->tabText(3), QStringLiteral("Knowledge base"));
    }

    void everySettingHasOneControl()
    {
        open();
        const QMetaObject *meta = settings->metaObject();
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QString name = QString::fromLatin1(meta->property(i).name());
            const auto controls = view->findChildren<QWidget *>(QStringLiteral("settings.") + name);
            // The key waits for "Save key"; readiness is computed.
            const bool bound = name != "apiKey" && name != "isReady";
            QVERIFY2(controls.size() == (bound ? 1 : 0), qPrintable(name));
        }
    }

    void controlWritesAtOnce_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<QVariant>("elsewhere"); // set by another screen while the window is open

        QTest::newRow("backend") << QByteArray("backend") << QVariant("api")
                                 << QVariant("claudeCode");
        QTest::newRow("cliPath") << QByteArray("cliPath") << QVariant("/opt/claude/bin/claude")
                                 << QVariant("/usr/bin/claude");
        QTest::newRow("claudeConfigDir")
            << QByteArray("claudeConfigDir") << QVariant("/tmp/.claude-x") << QVariant("");
        QTest::newRow("model") << QByteArray("model") << QVariant("claude-sonnet-5")
                               << QVariant("claude-haiku-5");
        QTest::newRow("liveEffort")
            << QByteArray("liveEffort") << QVariant("max") << QVariant("medium");
        QTest::newRow("questionEffort")
            << QByteArray("questionEffort") << QVariant("low") << QVariant("xhigh");
        QTest::newRow("gradingEffort")
            << QByteArray("gradingEffort") << QVariant("medium") << QVariant("high");
        QTest::newRow("targetMinutes")
            << QByteArray("targetMinutes") << QVariant(18) << QVariant(25.0);
        QTest::newRow("maxQuestions")
            << QByteArray("maxQuestions") << QVariant(6) << QVariant(qint64(12));
        QTest::newRow("speakQuestions")
            << QByteArray("speakQuestions") << QVariant(false) << QVariant(true);
        QTest::newRow("allowInterjections")
            << QByteArray("allowInterjections") << QVariant(true) << QVariant(false);
        QTest::newRow("showNotepad")
            << QByteArray("showNotepad") << QVariant(true) << QVariant(false);
        QTest::newRow("autoSubmitSilence")
            << QByteArray("autoSubmitSilence") << QVariant(12.0) << QVariant(5.0);
        QTest::newRow("speechLocale")
            << QByteArray("speechLocale") << QVariant("en-US") << QVariant("fr-FR");
        QTest::newRow("panelStyle")
            << QByteArray("panelStyle") << QVariant("technical") << QVariant("module");
        QTest::newRow("studentContext")
            << QByteArray("studentContext") << QVariant("I built a compiler for a toy language.")
            << QVariant("Second line\nand \"quotes\"");
        QTest::newRow("speechRecognizer") << QByteArray("speechRecognizer")
                                          << QVariant("whisper-small") << QVariant("pocketsphinx");
        QTest::newRow("examinerVoice") << QByteArray("examinerVoice") << QVariant("system")
                                       << QVariant("piper-en_GB-cori-high");
    }

    void controlWritesAtOnce()
    {
        QFETCH(QByteArray, name);
        QFETCH(QVariant, typed);
        QFETCH(QVariant, elsewhere);
        open();
        const QString key = QString::fromLatin1(name);
        auto *control = view->findChild<QWidget *>(QStringLiteral("settings.") + key);
        QVERIFY2(control, name.constData());
        QVERIFY(sameValue(shown(control), settings->property(name)));

        change(control, typed);
        QVERIFY2(sameValue(settings->property(name), typed),
            qPrintable(settings->property(name).toString()));
        // Stored at once: another reader of the same file sees it, with no Save anywhere.
        rig->store->sync();
        QSettings reopened(rig->settingsFile(), QSettings::IniFormat);
        const AppSettings again(&reopened, QString());
        QVERIFY(sameValue(again.property(name), typed));

        settings->setProperty(name, elsewhere);
        QVERIFY2(sameValue(shown(control), elsewhere), qPrintable(shown(control).toString()));
        QVERIFY(sameValue(settings->property(name), elsewhere)); // not echoed back altered
    }

    void choices()
    {
        open();
        for (const char *name :
            { "settings.liveEffort", "settings.questionEffort", "settings.gradingEffort" }) {
            auto *combo = view->findChild<QComboBox *>(name);
            QVERIFY2(combo, name);
            QCOMPARE(Screens::itemTexts(combo),
                (QStringList { "low", "medium", "high", "xhigh", "max" }));
        }
        FIND_NAMED(QComboBox, backend, view, "settings.backend");
        QCOMPARE(Screens::itemTexts(backend),
            (QStringList { "Claude Code on this computer (your Claude subscription, no API key)",
                "Anthropic API key (pay per use)" }));
        FIND_NAMED(QComboBox, silence, view, "settings.autoSubmitSilence");
        QCOMPARE(Screens::itemTexts(silence),
            (QStringList { "Off (press Finish answer)", "5 seconds", "8 seconds", "12 seconds" }));

        // The steppers stop at their ends, and say what they count.
        FIND_NAMED(QSpinBox, minutes, view, "settings.targetMinutes");
        FIND_NAMED(QSpinBox, questions, view, "settings.maxQuestions");
        QCOMPARE(minutes->text(), QStringLiteral("Presentation target: 15 min"));
        QCOMPARE(questions->text(), QStringLiteral("Maximum questions: 8"));
        for (const auto &[spin, low, high] :
            { std::tuple { minutes, 3, 40 }, std::tuple { questions, 2, 20 } }) {
            change(spin, low);
            QTest::keyClick(spin, Qt::Key_Down);
            QCOMPARE(spin->value(), low);
            change(spin, high);
            QTest::keyClick(spin, Qt::Key_Up);
            QCOMPARE(spin->value(), high);
        }
        QCOMPARE(settings->targetMinutes(), 40.0);
        QCOMPARE(settings->maxQuestions(), qint64(20));
        // A stored fraction is shown as whole minutes.
        settings->setTargetMinutes(12.75);
        QCOMPARE(minutes->text(), QStringLiteral("Presentation target: 12 min"));
    }

    void claudeCodeRowsFollowTheBackend()
    {
        open();
        FIND_NAMED(QComboBox, account, view, "accounts.picker");
        FIND_NAMED(QLineEdit, cliPath, view, "settings.cliPath");
        FIND_NAMED(QLabel, caption, view, "examiner.cliCaption");
        FIND_NAMED(QLineEdit, key, view, "examiner.apiKey");
        for (const QString backend : { "api", "ClaudeCode", "claudeCode" }) {
            settings->setBackend(backend);
            const bool claude = backend == "claudeCode";
            QCOMPARE(rowShown(account), claude);
            QCOMPARE(rowShown(cliPath), claude);
            QCOMPARE(rowShown(caption), claude);
            QVERIFY(rowShown(key)); // the API section stays whatever the backend
        }
    }

    void toolCaption()
    {
        open();
        FIND_NAMED(QLineEdit, cliPath, view, "settings.cliPath");
        FIND_NAMED(QLabel, caption, view, "examiner.cliCaption");
        const QString missing = rig->filePath("nowhere/claude");
        const QString plain = rig->filePath("plain/claude");
        const QString tool = rig->filePath("bin/claude");
        QVERIFY(writeTool(plain, false));
        QVERIFY(writeTool(tool, true));
        const QColor red = Roles::color(Roles::Color::red, caption->palette());

        for (const QString &path : { missing, plain }) {
            change(cliPath, path);
            QCOMPARE(caption->text(),
                QStringLiteral("Claude Code CLI not found \u2014 install it or enter its path."));
            QCOMPARE(caption->palette().color(QPalette::WindowText), red);
        }
        change(cliPath, tool);
        QCOMPARE(caption->text(),
            QStringLiteral("Uses the account you are logged into in Claude Code. Usage counts "
                           "toward your plan's limits."));
        QVERIFY(caption->palette().color(QPalette::WindowText) != red);
        QCOMPARE(settings->cliPath(), tool);

        // The placeholder is what the usual places hold.
        QVERIFY(writeTool(rig->filePath("home/.local/bin/claude"), true));
        view->tabs()->setCurrentIndex(1);
        view->tabs()->setCurrentIndex(0);
        QCOMPARE(cliPath->placeholderText(), rig->filePath("home/.local/bin/claude"));
    }

    void saveKeyToTheKeyring()
    {
        if (!testServiceUp("keyring"))
            QFAIL("needs the test keyring: run under scripts/with-test-services");
        QVERIFY(awaitValue(Keychain::write(QStringLiteral("sk-ant-before"))));
        open(true);
        QCOMPARE(settings->apiKey(), QStringLiteral("sk-ant-before"));
        FIND_NAMED(QLineEdit, key, view, "examiner.apiKey");
        FIND_NAMED(QPushButton, save, view, "examiner.saveKey");
        FIND_NAMED(QLabel, status, view, "examiner.keyStatus");
        // A saved key is never put back into the field; the field says there is one.
        QCOMPARE(key->echoMode(), QLineEdit::Password);
        QVERIFY(key->text().isEmpty());
        QVERIFY(key->placeholderText().contains("saved"));
        QVERIFY(!save->isEnabled()); // an untouched field cannot wipe the key

        QTest::keyClicks(key, "  sk-ant-new-key  ");
        QVERIFY(save->isEnabled());
        save->click();
        QTRY_COMPARE(status->text(), QStringLiteral("Saved to keyring"));
        QCOMPARE(Keychain::read(), std::optional<QString>("sk-ant-new-key"));
        QCOMPARE(settings->apiKey(), QStringLiteral("sk-ant-new-key"));
        QCOMPARE(key->text(), QStringLiteral("  sk-ant-new-key  ")); // the draft stays

        // The flag goes with the next edit.
        QTest::keyClick(key, Qt::Key_Backspace);
        QVERIFY(status->text().isEmpty());

        // An unsaved draft is dropped when the tab comes back; the key is not shown.
        QTest::keyClicks(key, "sk-ant-unsaved");
        view->tabs()->setCurrentIndex(1);
        view->tabs()->setCurrentIndex(0);
        QVERIFY(key->text().isEmpty());
        QCOMPARE(settings->apiKey(), QStringLiteral("sk-ant-new-key"));

        // Nothing of the key outside the keyring.
        rig->store->sync();
        QVERIFY(!readFile(rig->settingsFile()).contains("sk-ant"));

        // Blanks remove the stored key.
        QTest::keyClicks(key, "   ");
        save->click();
        QTRY_COMPARE(status->text(), QStringLiteral("Saved to keyring"));
        QCOMPARE(Keychain::read(), std::nullopt);
        QVERIFY(settings->apiKey().isEmpty());
        QVERIFY(key->placeholderText().startsWith("sk-ant"));
    }

    void saveKeyWithoutKeyring()
    {
        QTemporaryDir runtime;
        QVERIFY(runtime.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("DISPLAY");
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        environment.insert("HOME", rig->filePath("home"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), { QString(noKeyringProbe) });
        QVERIFY(child.waitForFinished(90000));
        const QString output = QString::fromUtf8(child.readAllStandardOutput());
        QVERIFY2(output.startsWith("status=Not saved to the keyring ("), qPrintable(output));
        QVERIFY2(!output.contains("Saved to keyring"), qPrintable(output));
        QVERIFY2(!output.contains("sk-ant-offline"), qPrintable(output)); // the key is not shown
        QVERIFY2(output.contains("key=in memory\n"), qPrintable(output));
        QVERIFY2(output.contains("save=enabled\n"), qPrintable(output)); // so it can be retried
    }

    void getAKeyOpensTheBrowser()
    {
        open();
        QList<Desktop::Action> actions;
        Desktop::setRecorder([&](const Desktop::Action &action) { actions.append(action); });
        FIND_NAMED(QPushButton, link, view, "examiner.getKey");
        link->click();
        Desktop::setRecorder({});
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0].kind, Desktop::Action::Kind::openUrl);
        QCOMPARE(actions[0].target, ExaminerTab::keyPage.toString());
        QVERIFY(ExaminerTab::keyPage.scheme() == "https");
    }

    void sizeFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("size");
        QTest::newRow("laptop") << QSize(1366, 741) << SettingsView::fixedSize;
        QTest::newRow("1920x1080 at 2x, with a panel") << QSize(960, 513) << QSize(620, 473);
        QTest::newRow("tiny") << QSize(300, 200) << QSize(360, 320);
        QTest::newRow("unknown") << QSize() << SettingsView::fixedSize;
    }
    void sizeFitsTheScreen()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, size);
        QCOMPARE(SettingsView::sizeFor(available), size);
    }

    // Every visible picker has room for its chosen text.
    static void verifyChoicesShownInFull(QWidget *tab)
    {
        for (QComboBox *combo : tab->findChildren<QComboBox *>()) {
            if (!combo->isVisible() || combo->currentText().isEmpty())
                continue;
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            const QRect room = combo->style()->subControlRect(
                QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            QVERIFY2(combo->fontMetrics().horizontalAdvance(combo->currentText()) <= room.width(),
                qPrintable(combo->objectName() + ": " + combo->currentText()));
        }
    }

    void screenshots()
    {
        writeFile(rig->kb->folder() + "/Final report.pdf", QByteArray(48000, 'x'));
        writeFile(rig->kb->folder() + "/Slides.pptx", QByteArray(210000, 'x'));
        writeFile(rig->kb->folder() + "/notes.md", "# Notes\n");
        rig->kb->reload();
        settings = std::make_unique<AppSettings>(rig->store.get(), QStringLiteral("sk-ant-shot"));
        view = std::make_unique<SettingsView>(settings.get(), rig->kb.get());
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        const char *names[] = { "settings-examiner", "settings-viva", "settings-speech-tab",
            "settings-knowledgebase" };
        for (int i = 0; i < 4; ++i) {
            view->tabs()->setCurrentIndex(i);
            QApplication::processEvents();
            QVERIFY(Screens::save(view.get(), names[i]));
            verifyChoicesShownInFull(view->tabs()->currentWidget());
        }
        settings->setBackend("api");
        view->tabs()->setCurrentIndex(0);
        QApplication::processEvents();
        QVERIFY(Screens::save(view.get(), "settings-examiner-api"));
        verifyChoicesShownInFull(view->tabs()->currentWidget());
    }
};

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The offscreen platform looks for icon themes in resources only.
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << QStringLiteral("/usr/share/icons"));
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    if (argc > 1 && qstrcmp(argv[1], noKeyringProbe) == 0)
        return saveWithoutKeyring();
    TestSettingsView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_settingsview.moc"
