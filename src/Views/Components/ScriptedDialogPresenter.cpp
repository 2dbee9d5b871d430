#include "ScriptedDialogPresenter.h"

#include <utility>

DialogAnswer ScriptedDialogPresenter::runModal(const DialogRequest& request)
{
    m_requests.push_back(request);
    if (m_answers.empty())
        return { request.cancelButtonIndex(), request.checkbox && request.checkbox->checked };
    const DialogAnswer answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}

void ScriptedDialogPresenter::present(const DialogRequest& request, AnswerHandler answer)
{
    if (m_holdsPresented) {
        m_requests.push_back(request);
        m_presented = std::move(answer);
        return;
    }
    const DialogAnswer given = runModal(request);
    if (answer)
        answer(given);
}

void ScriptedDialogPresenter::answerPresented(const DialogAnswer& answer)
{
    const AnswerHandler handler = std::exchange(m_presented, nullptr);
    if (handler)
        handler(answer);
}
