/*
 * Converts a focus request to and from the untyped map a notification carries. Reading checks the
 * stored type of each value, so a malformed one falls back to the defaults.
 */
#include "SideEditorFocusRequest.h"

#include "Model/NotificationNames.h"

namespace {

// Goes by the stored type and not by convertibility: a string "5" or a double 5.0 gives none.
std::optional<qsizetype> integer(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return qsizetype(value.toLongLong());
    default:
        return std::nullopt;
    }
}

} // namespace

SideEditorFocusRequest SideEditorFocusRequest::fromUserInfo(const QVariantMap& userInfo)
{
    SideEditorFocusRequest request;
    const QVariant moveCursorToEnd = userInfo.value(NotificationUserInfoKeys::moveCursorToEnd);
    // Without the type check a missing value would read as false and override the default of true.
    if (moveCursorToEnd.typeId() == QMetaType::Bool)
        request.moveCursorToEnd = moveCursorToEnd.toBool();
    const auto location = integer(userInfo.value(NotificationUserInfoKeys::selectionLocation));
    const auto length = integer(userInfo.value(NotificationUserInfoKeys::selectionLength));
    if (location && length)
        request.selection = TextRange { *location, *length };
    return request;
}

QVariantMap SideEditorFocusRequest::toUserInfo() const
{
    QVariantMap userInfo { { NotificationUserInfoKeys::moveCursorToEnd, moveCursorToEnd } };
    if (selection) {
        // Stored as qlonglong, one of the types integer() accepts on the way back.
        userInfo.insert(NotificationUserInfoKeys::selectionLocation, qlonglong(selection->location));
        userInfo.insert(NotificationUserInfoKeys::selectionLength, qlonglong(selection->length));
    }
    return userInfo;
}
