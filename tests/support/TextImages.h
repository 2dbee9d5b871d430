#pragma once

#include <QColor>
#include <QImage>
#include <QStringList>

// Generated image fixtures for text recognition.
namespace TextImages {

// Dark text lines in DejaVu Sans on the given background (transparent works), with a margin.
QImage render(const QStringList& lines, int pixelSize, QColor background = Qt::white);

// A screenshot-like image: a window with a title bar and text lines in a column.
QImage screenshot(QSize size, const QStringList& lines, int pixelSize);

// A photo-like image without text: smooth colour areas, soft blobs and grain, fixed by the seed.
QImage photoLikeNoise(QSize size, quint32 seed);

} // namespace TextImages
