#pragma once

#include <QString>

class AppModelStore;
class DialogPresenter;

// Said in the run that found the history's store damaged and set it aside: the history starts
// empty, and where the old store is kept.
namespace RecoveredHistoryNote {

QString text(const QString& keptFolder);
// Shows the note when `store` was set aside as it opened; never blocks the app.
void showIfNeeded(DialogPresenter& presenter, const AppModelStore& store);

inline constexpr auto objectName = "recoveredHistoryNote";

} // namespace RecoveredHistoryNote
