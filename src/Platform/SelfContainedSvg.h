#pragma once

#include <QByteArray>
#include <optional>

// Qt's SVG renderer loads whatever an <image> names: a local file, or through a data URI another
// SVG that names one. A copied document must not make us read anything, so an SVG is rendered
// from a copy that refers to nothing outside itself.
namespace SelfContainedSvg {

// The most an SVG may hold to be looked at.
inline constexpr qsizetype maxBytes = 32 * 1024 * 1024;

// The document with every reference (href) that leaves it removed: only references within the
// document ("#id") and data URIs of pictures other than SVG stay. Its DTD, comments and processing
// instructions go too. None when it is no well-formed XML.
std::optional<QByteArray> rewritten(const QByteArray& svg);

} // namespace SelfContainedSvg
