/*
 * Plays back queued answers in place of real dialogs and logs what was asked. An immediate
 * question runs through the same path as a modal one; a held one waits with its handler until it
 * is answered or dismissed.
 */
#include "ScriptedDialogPresenter.h"

#include <algorithm>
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

DialogPresenter::Ticket ScriptedDialogPresenter::present(const DialogRequest& request, AnswerHandler answer)
{
    // Counts up before use, so the first ticket is 1 and none repeats.
    const Ticket ticket = ++m_lastTicket;
    if (m_holdsPresented) {
        m_requests.push_back(request);
        m_presented.push_back({ ticket, request, std::move(answer) });
        return ticket;
    }
    const DialogAnswer given = runModal(request);
    if (answer)
        answer(given);
    return ticket;
}

void ScriptedDialogPresenter::dismiss(Ticket ticket)
{
    // Drops the handler uncalled; an unknown ticket changes nothing.
    std::erase_if(m_presented, [ticket](const Presented& presented) { return presented.ticket == ticket; });
}

void ScriptedDialogPresenter::answerPresented(const DialogAnswer& answer)
{
    if (m_presented.empty())
        return;
    // Taken out and popped before the call, because the handler may present again and so change
    // `m_presented`.
    const AnswerHandler handler = std::move(m_presented.back().answer);
    m_presented.pop_back();
    if (handler)
        handler(answer);
}
