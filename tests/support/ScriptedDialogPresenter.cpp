/*
 * Stands in for a real dialog by answering from a queue of functions, each used once. runModal
 * logs the request and answers from the queue; present either goes through runModal at once or
 * stores the question until answerPresented or dismiss removes it.
 */
#include "ScriptedDialogPresenter.h"

#include <QTest>
#include <algorithm>
#include <utility>

void ScriptedDialogPresenter::scriptAnswer(const DialogAnswer& answer)
{
    m_answers.push_back([answer](const DialogRequest&) { return answer; });
}

void ScriptedDialogPresenter::setNextAnswer(const QString& buttonTitle, bool checkboxChecked)
{
    // The title is looked up when the question comes, because the answer needs a button index and
    // that depends on the request.
    m_answers.push_back([buttonTitle, checkboxChecked](const DialogRequest& request) {
        const auto found = std::find_if(request.buttons.begin(), request.buttons.end(),
                                        [&](const DialogRequest::Button& button) { return button.title == buttonTitle; });
        if (found == request.buttons.end()) {
            // qFail only records the failure and does not leave the function, so an answer must
            // still be returned.
            QTest::qFail(qPrintable(QStringLiteral("no button \u201c%1\u201d in \u201c%2\u201d").arg(buttonTitle, request.message)),
                         __FILE__, __LINE__);
            return DialogAnswer { request.cancelButtonIndex(), false };
        }
        return DialogAnswer { int(found - request.buttons.begin()), checkboxChecked };
    });
}

DialogAnswer ScriptedDialogPresenter::runModal(const DialogRequest& request)
{
    m_requests.push_back(request);
    if (m_answers.empty())
        return { request.cancelButtonIndex(), request.checkbox && request.checkbox->checked };
    const Answerer answerer = std::move(m_answers.front());
    m_answers.pop_front();
    return answerer(request);
}

DialogPresenter::Ticket ScriptedDialogPresenter::present(const DialogRequest& request, AnswerHandler answer)
{
    const Ticket ticket = ++m_lastTicket;
    if (m_holdsPresented) {
        // A held question skips runModal, so it is logged here and uses up no scripted answer.
        m_requests.push_back(request);
        m_presented.push_back({ ticket, request, std::move(answer) });
        return ticket;
    }
    const DialogAnswer given = runModal(request);
    // The handler runs before `present` returns, so the caller does not have the ticket yet.
    if (answer)
        answer(given);
    return ticket;
}

void ScriptedDialogPresenter::dismiss(Ticket ticket)
{
    // The handler is dropped without being called; an unknown ticket changes nothing.
    std::erase_if(m_presented, [ticket](const Presented& presented) { return presented.ticket == ticket; });
}

bool ScriptedDialogPresenter::retell(Ticket ticket, const DialogRequest& request, bool)
{
    const auto found = std::find_if(m_presented.begin(), m_presented.end(), [ticket](const Presented& presented) {
        return presented.ticket == ticket;
    });
    if (found == m_presented.end())
        return false;
    // Ticket and handler stay, and presentedRequest() now gives the new request.
    found->request = request;
    ++m_retold;
    return true;
}

void ScriptedDialogPresenter::answerPresented(const DialogAnswer& answer)
{
    if (m_presented.empty())
        return;
    // Moved out and popped before the call, so a handler that presents another question does not
    // have that one popped instead.
    const AnswerHandler handler = std::move(m_presented.back().answer);
    m_presented.pop_back();
    if (handler)
        handler(answer);
}
