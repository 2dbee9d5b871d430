#pragma once

#include "DialogPresenter.h"

#include <deque>
#include <vector>

// A presenter for tests: it logs every request and answers with the scripted answers in turn;
// without a script it picks the request's cancel button. `present` answers at once.
class ScriptedDialogPresenter : public DialogPresenter {
public:
    void scriptAnswer(const DialogAnswer& answer) { m_answers.push_back(answer); }
    const std::vector<DialogRequest>& requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    DialogAnswer runModal(const DialogRequest& request) override;
    void present(const DialogRequest& request, AnswerHandler answer) override;

private:
    std::deque<DialogAnswer> m_answers;
    std::vector<DialogRequest> m_requests;
};
