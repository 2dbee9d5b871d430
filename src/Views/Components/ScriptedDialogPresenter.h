#pragma once

#include "DialogPresenter.h"

#include <deque>
#include <vector>

// A presenter for tests: it logs every request and answers with the scripted answers in turn;
// without a script it picks the request's cancel button. `present` answers at once, or, while
// it holds presented questions, when the test answers the one up.
class ScriptedDialogPresenter : public DialogPresenter {
public:
    void scriptAnswer(const DialogAnswer& answer) { m_answers.push_back(answer); }
    const std::vector<DialogRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }
    void setHoldsPresented(bool holds) { m_holdsPresented = holds; }
    bool hasPresented() const { return !m_presented.empty(); }
    // The question presented last that is still up; none when none is.
    const DialogRequest* presentedRequest() const { return hasPresented() ? &m_presented.back().request : nullptr; }
    // Answers the question presented last that is still up.
    void answerPresented(const DialogAnswer& answer);

    DialogAnswer runModal(const DialogRequest& request) override;
    Ticket present(const DialogRequest& request, AnswerHandler answer) override;
    void dismiss(Ticket ticket) override;

private:
    struct Presented {
        Ticket ticket;
        DialogRequest request;
        AnswerHandler answer;
    };

    std::deque<DialogAnswer> m_answers;
    std::vector<DialogRequest> m_requests;
    bool m_holdsPresented = false;
    std::vector<Presented> m_presented;
    Ticket m_lastTicket = 0;
};
