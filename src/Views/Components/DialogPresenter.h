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
    // Shows the question modal to its window only (one that is not modal: to none) and returns at
    // once; `answer` runs when it is answered.
    virtual Ticket present(const DialogRequest& request, AnswerHandler answer) = 0;
    // Takes down that question, if it is still up, without an answer; other questions stay.
    virtual void dismiss(Ticket ticket) = 0;
    // Shows that question again if the hide of its window took it down; it still waits for its answer.
    virtual void reopen(Ticket ticket) = 0;
    // Says `request`'s texts, icon and buttons in that question, if it is still up, in the window it
    // is in; its answer still goes to the handler it was presented with. With `toFront`, that window
    // comes to the front and asks for the keyboard. False when the question is gone.
    virtual bool retell(Ticket ticket, const DialogRequest& request, bool toFront) = 0;
};
