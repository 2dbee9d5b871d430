#include "UpdateDialog.h"

#include "AppIcon.h"

#include <QLabel>
#include <QPushButton>

UpdateDialog::UpdateDialog(QWidget* parent)
    : QMessageBox(parent)
{
    setObjectName(QStringLiteral("updateDialog"));
    setWindowTitle(QString::fromLatin1(UpdateDialogContent::windowTitle));
    // The heading is ours, never the feed's: it may be bold.
    setTextFormat(Qt::RichText);
    setModal(false);
    connect(this, &QMessageBox::finished, this, [this] { Q_EMIT answered(clickedButton() && clickedButton() == m_accept); });
}

void UpdateDialog::present(const UpdateDialogContent& content)
{
    m_content = content;
    // Taken out, a button belongs to no one.
    for (QAbstractButton* button : buttons()) {
        removeButton(button);
        delete button;
    }
    // Version texts come from the feed: shown as plain text, never as markup.
    setText(QStringLiteral("<b>") + content.heading.toHtmlEscaped() + QStringLiteral("</b>"));
    setInformativeText(content.message);
    // The informative label would read markup and open links on its own.
    if (auto* informative = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setOpenExternalLinks(false);
        informative->setMinimumWidth(messageWidth);
    }
    if (content.isError)
        setIcon(QMessageBox::Warning);
    else
        setIconPixmap(AppIcon::icon().pixmap(64, 64));
    m_accept = addButton(content.acceptTitle, QMessageBox::AcceptRole);
    m_later = content.laterTitle.isEmpty() ? nullptr : addButton(content.laterTitle, QMessageBox::RejectRole);
    setDefaultButton(static_cast<QPushButton*>(m_accept));
    setEscapeButton(m_later ? m_later : m_accept);
    show();
    raise();
    activateWindow();
}
