#include "SettingsDialogHost.h"

#include "Workflow/SettingsFormModel.h"


#include <QMessageBox>
#include <QPushButton>

namespace {

QMessageBox::ButtonRole buttonRole(SettingsDialog::Role role)
{
    switch (role) {
    case SettingsDialog::Role::cancel: return QMessageBox::RejectRole;
    case SettingsDialog::Role::destructive: return QMessageBox::DestructiveRole;
    case SettingsDialog::Role::normal: break;
    }
    return QMessageBox::AcceptRole;
}

QMessageBox::Icon boxIcon(SettingsDialog::Style style)
{
    switch (style) {
    case SettingsDialog::Style::warning: return QMessageBox::Warning;
    case SettingsDialog::Style::information: return QMessageBox::Information;
    case SettingsDialog::Style::question: break;
    }
    return QMessageBox::NoIcon;
}

bool sameDialog(const SettingsDialog& a, const SettingsDialog& b)
{
    return a.title == b.title && a.message == b.message && a.buttons == b.buttons;
}

} // namespace

SettingsDialogHost::SettingsDialogHost(SettingsFormModel& model, QWidget* window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    connect(&m_model, &SettingsFormModel::dialogsChanged, this, &SettingsDialogHost::sync);
    // An alert that outlived a hide of the window comes back with it.
    connect(&m_model, &SettingsFormModel::windowShown, this, &SettingsDialogHost::reopenHidden);
}

void SettingsDialogHost::reopenHidden()
{
    for (auto& [kind, presented] : m_presented) {
        if (presented.box && !presented.box->isVisible())
            presented.box->open();
    }
}

QMessageBox* SettingsDialogHost::box(SettingsDialog::Kind kind) const
{
    const auto found = m_presented.find(kind);
    return found == m_presented.end() ? nullptr : found->second.box.data();
}

QMessageBox* SettingsDialogHost::build(const SettingsDialog& dialog, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(boxIcon(dialog.style()));
    box->setWindowTitle(QStringLiteral("Quorvel"));
    box->setText(dialog.title);
    box->setInformativeText(dialog.message);
    box->setWindowModality(Qt::WindowModal);
    // Wide enough that a message of a few lines reads as sentences, not as a column.
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 360px; }"));
    for (const SettingsDialog::Button& button : dialog.buttons) {
        QPushButton* added = box->addButton(button.text, buttonRole(button.role));
        if (button.role == SettingsDialog::Role::cancel)
            box->setEscapeButton(added);
    }
    // Return picks the first button that does not destroy anything.
    for (QAbstractButton* candidate : box->buttons()) {
        if (box->buttonRole(candidate) != QMessageBox::DestructiveRole) {
            box->setDefaultButton(qobject_cast<QPushButton*>(candidate));
            break;
        }
    }
    return box;
}

void SettingsDialogHost::sync()
{
    const std::vector<SettingsDialog> shown = m_model.dialogs();
    for (auto it = m_presented.begin(); it != m_presented.end();) {
        const auto still = std::find_if(shown.begin(), shown.end(), [&](const SettingsDialog& d) {
            return d.kind == it->first && sameDialog(d, it->second.dialog);
        });
        const SettingsDialog::Kind kind = it->first;
        ++it;
        if (still == shown.end())
            withdraw(kind);
    }
    for (const SettingsDialog& dialog : shown) {
        if (!m_presented.contains(dialog.kind))
            present(dialog);
    }
}

void SettingsDialogHost::present(const SettingsDialog& dialog)
{
    QMessageBox* box = build(dialog, m_window);
    m_presented[dialog.kind] = { dialog, box };
    const SettingsDialog::Kind kind = dialog.kind;
    connect(box, &QMessageBox::buttonClicked, this, [this, kind](QAbstractButton* button) {
        const QString text = button->text();
        withdraw(kind);
        m_model.answerDialog(kind, text);
    });
    box->open();
}

// Closed without an answer: the box's own signals are cut first.
void SettingsDialogHost::withdraw(SettingsDialog::Kind kind)
{
    const auto found = m_presented.find(kind);
    if (found == m_presented.end())
        return;
    QPointer<QMessageBox> box = found->second.box;
    m_presented.erase(found);
    if (!box)
        return;
    box->disconnect(this);
    box->hide();
    box->deleteLater();
}
