#include "ScriptedDialogPresenter.h"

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
    const DialogAnswer given = runModal(request);
    if (answer)
        answer(given);
}
