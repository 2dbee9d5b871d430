#pragma once

#include <QWidget>

class QPushButton;

// "Permissions & Privacy": what Quorvel does with the user's data, its legal pages and its
// support address.
class PermissionsSection : public QWidget {
    Q_OBJECT
public:
    explicit PermissionsSection(QWidget* parent = nullptr);
    // "Privacy Policy", "Terms of Service" and the support address, each opening its URL.
    const QList<QPushButton*>& links() const { return m_links; }

protected:
    void changeEvent(QEvent* event) override;

private:
    QPushButton* link(const QString& title, const QUrl& url);
    void tintLinks();

    QList<QPushButton*> m_links;
};
