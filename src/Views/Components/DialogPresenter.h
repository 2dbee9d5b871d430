#pragma once

#include "DialogRequest.h"

#include <QtGlobal>
#include <functional>

// Asks the user a modal question. The app shows real dialogs parented to a panel; tests script
// the answers. Main thread only.
class DialogPresenter {
public:
    using AnswerHandler = std::function<void(const DialogAnswer&)>;
    // Names one presented question; never 0.
    using Ticket = quint64;

    virtual ~DialogPresenter() = default;
    // Shows the question and returns when it is answered.
    virtual DialogAnswer runModal(const DialogRequest& request) = 0;
    // Shows the question modal to its window only and returns at once; `answer` runs when it is
    // answered.
    virtual Ticket present(const DialogRequest& request, AnswerHandler answer) = 0;
    // Takes down that question, if it is still up, without an answer; other questions stay.
    virtual void dismiss(Ticket ticket) = 0;
};
