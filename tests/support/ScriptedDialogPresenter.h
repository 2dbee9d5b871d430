#pragma once

#include "Views/Components/DialogPresenter.h"

#include <deque>
#include <functional>
#include <vector>

// A presenter for tests: it logs every request and answers with the scripted answers in turn;
// without a script it picks the request's cancel button. `present` answers at once, or, while
// it holds presented questions, when the test answers the one up.
class ScriptedDialogPresenter : public DialogPresenter {
public:
    void scriptAnswer(const DialogAnswer& answer);
    // The next question is answered by its button titled `buttonTitle`; a question without one
    // fails the test.
    void setNextAnswer(const QString& buttonTitle, bool checkboxChecked = false);
    const std::vector<DialogRequest>& requests() const { return m_requests; }
    // What the question asked last said; none before the first.
    const DialogRequest* lastRequest() const { return m_requests.empty() ? nullptr : &m_requests.back(); }
    void clearRequests() { m_requests.clear(); }
    void setHoldsPresented(bool holds) { m_holdsPresented = holds; }
    bool hasPresented() const { return !m_presented.empty(); }
    // The question presented last that is still up; none when none is.
    const DialogRequest* presentedRequest() const { return hasPresented() ? &m_presented.back().request : nullptr; }
    // How often a question still up was told anew.
    int retoldCount() const { return m_retold; }
    // Answers the question presented last that is still up.
    void answerPresented(const DialogAnswer& answer);

    DialogAnswer runModal(const DialogRequest& request) override;
    Ticket present(const DialogRequest& request, AnswerHandler answer) override;
    void dismiss(Ticket ticket) override;
    // Its questions never hide with a window.
    void reopen(Ticket) override {}
    // Logs `request` as asked again.
    bool retell(Ticket ticket, const DialogRequest& request, bool toFront) override;

private:
    using Answerer = std::function<DialogAnswer(const DialogRequest&)>;
    struct Presented {
        Ticket ticket;
        DialogRequest request;
        AnswerHandler answer;
    };

    std::deque<Answerer> m_answers;
    std::vector<DialogRequest> m_requests;
    bool m_holdsPresented = false;
    std::vector<Presented> m_presented;
    Ticket m_lastTicket = 0;
    int m_retold = 0;
};
