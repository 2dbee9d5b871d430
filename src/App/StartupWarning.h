#pragma once

#include <QString>

class DialogPresenter;

// A warning said once as the app starts, in a window of its own that never blocks the app: the
// text is plain and can be selected (it names files the user may want to find).
namespace StartupWarning {

void show(DialogPresenter& presenter, const char* objectName, const QString& text);

} // namespace StartupWarning
