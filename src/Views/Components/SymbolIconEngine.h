#pragma once

#include <QIconEngine>
#include <QString>

// A symbol drawn in the application palette's button text colour (its disabled colour when the
// icon is disabled), read at every paint so a theme change recolours it.
class SymbolIconEngine : public QIconEngine {
public:
    explicit SymbolIconEngine(const QString& symbol);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override;
    QIconEngine* clone() const override;
    QString key() const override;

private:
    QString m_symbol;
};
