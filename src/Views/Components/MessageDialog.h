#pragma once

#include "DialogRequest.h"

#include <QDialog>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;

// The dialog of one request: the icon (none for a plain question) beside the message and informative texts, the accessory
// text, the checkbox and the buttons in the desktop's order for their roles. Every text is plain
// text. Escape and the window's close button pick the cancel button; Return picks only the default
// button. Keys pressed before a question could be read answer nothing but "cancel".
class MessageDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int iconSize = 64;
    static constexpr QSize accessorySize { 480, 180 };
    static constexpr int textMinimumWidth = 320;

    MessageDialog(const DialogRequest& request, QWidget* parent);

    // The button that ended the dialog (the cancel button until one did) and the checkbox's state.
    DialogAnswer answer() const;
    // Says `request`'s texts, icon and buttons in the dialog as it stands; its checkbox, accessory
    // text and look stay.
    void restate(const DialogRequest& request);

    QLabel* messageLabel() const { return m_messageLabel; }
    QLabel* informativeLabel() const { return m_informativeLabel; }
    QLabel* iconLabel() const { return m_iconLabel; }
    QPlainTextEdit* accessoryView() const { return m_accessoryView; }
    QCheckBox* checkBox() const { return m_checkBox; }
    // In the request's order.
    const std::vector<QAbstractButton*>& buttons() const { return m_buttons; }

    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPixmap iconPixmap(const DialogRequest& request) const;
    QPixmap messageBoxIcon(const DialogRequest& request) const;
    void setIcon(const DialogRequest& request);
    QWidget* buildTexts(const DialogRequest& request);
    void addButtons(const DialogRequest& request);
    void pick(int index);

    bool m_question = true;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_messageLabel = nullptr;
    QLabel* m_informativeLabel = nullptr;
    QPlainTextEdit* m_accessoryView = nullptr;
    QCheckBox* m_checkBox = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
    std::vector<QAbstractButton*> m_buttons;
    std::vector<bool> m_takesReturn;
    int m_cancelIndex = 0;
    int m_pickedIndex = 0;
};
