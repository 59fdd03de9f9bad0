/*
 * Links widgets to the properties of a settings object at run time, through Qt's meta-object
 * system. bind() finds the controls by name and gives each one a Binding; connectControl() carries
 * user changes to the property, and the property's notify signal runs refresh(), which carries the
 * stored value back. Signals are blocked during refresh(), so the two directions do not feed each
 * other. A combo box should have its items before bind() runs, because refresh() can only select
 * an item that exists.
 */
#include "settingsbinder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QSpinBox>

namespace {

// One control and its property: the slot runs on the property's notify signal.
class Binding : public QObject
{
    Q_OBJECT

public:
    // The control is the parent, so the binding dies with it. Being a direct child is also how
    // bind() recognises a control that is already bound.
    Binding(QWidget *control, QObject *settings, const QMetaProperty &property)
        : QObject(control)
        , m_control(control)
        , m_settings(settings)
        , m_property(property)
    { }

    // The QPointer becomes null when the settings object is destroyed; reads then give an invalid
    // value and writes do nothing.
    QVariant value() const { return m_settings ? m_property.read(m_settings) : QVariant(); }
    void write(const QVariant &value)
    {
        if (m_settings)
            m_property.write(m_settings, value);
    }

public Q_SLOTS:
    // Shows the stored value without echoing it back as a change.
    void refresh()
    {
        const QVariant stored = value();
        // Without the blocker a spin box would show a stored 2.7 as 2 and write the 2 back.
        const QSignalBlocker blocker(m_control);
        if (auto *edit = qobject_cast<QLineEdit *>(m_control)) {
            // Each keystroke is written and comes back here through the notify signal. Setting
            // equal text again would move the cursor to the end, so it is skipped.
            if (edit->text() != stored.toString())
                edit->setText(stored.toString());
        } else if (auto *text = qobject_cast<QPlainTextEdit *>(m_control)) {
            if (text->toPlainText() != stored.toString())
                text->setPlainText(stored.toString());
        } else if (auto *box = qobject_cast<QCheckBox *>(m_control)) {
            box->setChecked(stored.toBool());
        } else if (auto *spin = qobject_cast<QSpinBox *>(m_control)) {
            // Whole units, the fraction dropped.
            spin->setValue(int(stored.toDouble()));
        } else if (auto *combo = qobject_cast<QComboBox *>(m_control)) {
            combo->setCurrentIndex(indexOf(combo, stored));
        }
    }

private:
    // Numeric item data is compared as doubles, so an int item 10 matches a stored 10.0. The first
    // match wins; with none, -1 clears the selection.
    static int indexOf(const QComboBox *combo, const QVariant &stored)
    {
        for (int i = 0; i < combo->count(); ++i) {
            const QVariant data = combo->itemData(i);
            const bool numeric = data.typeId() == QMetaType::Double
                || data.typeId() == QMetaType::Int || data.typeId() == QMetaType::LongLong;
            if (numeric ? data.toDouble() == stored.toDouble() : data == stored)
                return i;
        }
        return -1;
    }

    QWidget *m_control;
    QPointer<QObject> m_settings;
    QMetaProperty m_property;
};

bool connectControl(QWidget *control, Binding *binding)
{
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        QObject::connect(edit, &QLineEdit::textEdited, binding,
            [binding](const QString &text) { binding->write(text); });
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(control)) {
        // Unlike textEdited, this signal also fires when code sets the text, so it relies on the
        // blocker in refresh().
        QObject::connect(text, &QPlainTextEdit::textChanged, binding,
            [binding, text] { binding->write(text->toPlainText()); });
    } else if (auto *box = qobject_cast<QCheckBox *>(control)) {
        QObject::connect(box, &QCheckBox::toggled, binding,
            [binding](bool checked) { binding->write(checked); });
    } else if (auto *spin = qobject_cast<QSpinBox *>(control)) {
        QObject::connect(spin, &QSpinBox::valueChanged, binding,
            [binding](int value) { binding->write(value); });
    } else if (auto *combo = qobject_cast<QComboBox *>(control)) {
        QObject::connect(combo, &QComboBox::currentIndexChanged, binding, [binding, combo](int i) {
            // Index -1 means that nothing is selected, and there is no item data to store.
            if (i >= 0)
                binding->write(combo->itemData(i));
        });
    } else {
        return false;
    }
    return true;
}

} // namespace

namespace SettingsBinder {

QStringList bind(QWidget *root, QObject *settings)
{
    const QString start = QString::fromUtf16(prefix);
    QList<QWidget *> controls = root->findChildren<QWidget *>();
    // findChildren() searches all levels below the root but leaves out the root itself.
    if (root->objectName().startsWith(start))
        controls.prepend(root);
    const QMetaObject *type = settings->metaObject();

    QStringList bound;
    for (QWidget *control : std::as_const(controls)) {
        // Skipping bound controls lets bind() run again after widgets were added, without
        // connecting the older ones twice.
        if (!control->objectName().startsWith(start)
            || control->findChild<Binding *>(QString(), Qt::FindDirectChildrenOnly))
            continue;
        const QString name = control->objectName().mid(start.size());
        const int index = type->indexOfProperty(name.toLatin1().constData());
        if (index < 0)
            continue;
        const QMetaProperty property = type->property(index);
        // Without a notify signal the control could not follow later changes, so such a property
        // is passed over.
        if (!property.isWritable() || !property.hasNotifySignal())
            continue;
        auto *binding = new Binding(control, settings, property);
        if (!connectControl(control, binding)) {
            // Left in place, the binding would mark an unsupported control as bound.
            delete binding;
            continue;
        }
        // The notify signal is known only at run time, so the connection needs meta-methods on
        // both sides and refresh() has to stay a slot.
        const int refresh = binding->metaObject()->indexOfSlot("refresh()");
        QObject::connect(
            settings, property.notifySignal(), binding, binding->metaObject()->method(refresh));
        binding->refresh();
        bound.append(name);
    }
    return bound;
}

} // namespace SettingsBinder

#include "settingsbinder.moc"
