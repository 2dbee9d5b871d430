/*
 * Puts at most one alert on screen for its view and keeps it in step with the flags behind it.
 * Flag, text, view-state and visibility changes all lead to sync(), which first takes down an
 * alert that no longer fits and then presents the first raised one. The presenter's answer runs
 * through answer(), which acts on the request runner or the settings and then lowers the flag.
 * Instances register in one list, so those over the same view model can agree on which of them
 * asks a shared alert.
 */
#include "ContentViewAlerts.h"

#include "ContentView.h"
#include "Model/SoftwareUpdates.h"
#include "Workflow/ContentViewModel.h"

#include <QPointer>
#include <algorithm>
#include <vector>

using namespace MainWindowAlerts;

namespace {

// Every view's alerts: the two panels of the app share one view model.
std::vector<ContentViewAlerts*>& allViewAlerts()
{
    // The list holds plain pointers and owns nothing: the constructor adds an entry and the
    // destructor removes it. It has no lock, so views must be made and destroyed on one thread.
    static std::vector<ContentViewAlerts*> all;
    return all;
}

} // namespace

ContentViewAlerts::ContentViewAlerts(ContentView& view)
    : m_view(view)
    , m_viewModel(view.viewModel())
    , m_showHideWatcher(view, [this] { sync(); })
{
    // The message and provider-name signals are here beside the flags because sync() also compares
    // texts: an alert whose wording changes while it is up has to be asked again.
    for (auto changed : { &RequestRunner::showPromptPrivacyDisclosureChanged, &RequestRunner::promptPrivacyDisclosureProviderNameChanged,
                          &RequestRunner::showLocalImageModelWarningChanged, &RequestRunner::showLocalModelDownloadPromptChanged,
                          &RequestRunner::localModelDownloadPromptMessageChanged, &RequestRunner::showClipboardTextTooLongAlertChanged,
                          &RequestRunner::clipboardTextTooLongAlertMessageChanged })
        connect(&m_viewModel.requests(), changed, this, &ContentViewAlerts::sync);
    for (auto changed : { &ContentViewModel::showHotkeySetupModalChanged, &ContentViewModel::showPermissionModalChanged })
        connect(&m_viewModel, changed, this, &ContentViewAlerts::sync);
    // The error alert follows each new message; one present when the view is made stays unshown.
    connect(&m_viewModel.requests(), &RequestRunner::errorMessageChanged, this, [this] {
        const bool present = m_viewModel.requests().errorMessage().has_value();
        // The flag can already be true when one message replaces another, so sync() is called as
        // well, to compare the new text with the shown one.
        m_view.updateState([present](ContentViewState& state) { state.showErrorAlert = present; });
        sync();
    });
    // The error and updates flags live in the view's state and have no signals of their own, so
    // this is how their changes arrive.
    connect(&view, &ContentView::stateChanged, this, &ContentViewAlerts::sync);
    allViewAlerts().push_back(this);
}

ContentViewAlerts::~ContentViewAlerts() { std::erase(allViewAlerts(), this); }

// The result includes this object itself; sharedAlertPresenter() counts on that, while the
// hand-over in sync() has to skip it.
QList<ContentViewAlerts*> ContentViewAlerts::siblings() const
{
    QList<ContentViewAlerts*> found;
    for (ContentViewAlerts* each : allViewAlerts()) {
        if (&each->m_viewModel == &m_viewModel)
            found << each;
    }
    return found;
}

// A view already showing the alert keeps it, so moving between windows does not make the question
// jump. Otherwise the choice is the active window, then a view with a detail column, then the
// first visible one. With both panels visible and neither active, the detail panel asks.
const ContentViewAlerts* ContentViewAlerts::sharedAlertPresenter(Alert alert) const
{
    QList<ContentViewAlerts*> onScreen;
    for (ContentViewAlerts* each : siblings()) {
        if (each->m_shown == alert)
            return each;
        if (each->m_view.isVisible())
            onScreen << each;
    }
    // The question goes where the user types; a submission comes from the detail panel's prompt.
    const auto active = std::find_if(onScreen.cbegin(), onScreen.cend(),
                                     [](const ContentViewAlerts* each) { return each->m_view.window()->isActiveWindow(); });
    if (active != onScreen.cend())
        return *active;
    const auto detail = std::find_if(onScreen.cbegin(), onScreen.cend(), [](const ContentViewAlerts* each) {
        return each->m_view.mode() != ContentViewMode::historyOnly;
    });
    // value(0) on an empty list gives a null pointer, so with no view on screen nobody is chosen.
    return detail != onScreen.cend() ? *detail : onScreen.value(0);
}

bool ContentViewAlerts::isRaised(Alert alert) const
{
    switch (alert) {
    case Alert::promptPrivacyDisclosure:
        return m_viewModel.requests().showPromptPrivacyDisclosure();
    case Alert::localImageModelWarning:
        return m_viewModel.requests().showLocalImageModelWarning();
    case Alert::localModelDownload:
        return m_viewModel.requests().showLocalModelDownloadPrompt();
    case Alert::clipboardTextTooLong:
        return m_viewModel.requests().showClipboardTextTooLongAlert();
    case Alert::error:
        return m_view.state().showErrorAlert;
    case Alert::automaticUpdates:
        return m_view.state().showAutoUpdatePrompt;
    }
    return false;
}

void ContentViewAlerts::sync()
{
    // An alert belongs to a panel on screen; it comes back when the panel does, with its text as it is then.
    const bool onScreen = m_view.isVisible();
    // Three things end a shown alert: its panel was hidden, its flag was lowered, or its text
    // changed. In the last case the flag still holds, so the code below can present it again with
    // the new text in the same call.
    if (m_shown && (!onScreen || !isRaised(*m_shown) || variableText(*m_shown) != m_shownText)) {
        // Worked out before dismiss(), which clears m_shown.
        const bool handOver = !onScreen && isShared(*m_shown);
        dismiss();
        // The other panel asks it now, if it is on screen.
        if (handOver) {
            // The calls are queued, so a sibling looks only after this view has let go of the
            // alert and sharedAlertPresenter() no longer finds it here.
            for (ContentViewAlerts* sibling : siblings()) {
                if (sibling != this)
                    QMetaObject::invokeMethod(sibling, &ContentViewAlerts::sync, Qt::QueuedConnection);
            }
        }
    }
    // An alert that passed the checks above stays up even if a sheet is raised later; the sheet
    // check below only holds back new ones.
    if (m_shown || !onScreen)
        return;
    // A sheet of the window goes first: an alert waits until it is answered, never stacked on it.
    if (m_viewModel.showHotkeySetupModal() || m_viewModel.showPermissionModal())
        return;
    // The search ends at the first carried and raised alert, even when the other panel is the one
    // asking it. A later alert in the order therefore waits here too, rather than appearing beside
    // the earlier question.
    for (Alert alert : allAlerts) {
        if (isCarried(alert, m_view.mode()) && isRaised(alert)) {
            if (!isShared(alert) || sharedAlertPresenter(alert) == this)
                present(alert);
            return;
        }
    }
}

void ContentViewAlerts::present(Alert alert)
{
    // Recorded before the presenter is called, because the answer may arrive inside that call and
    // clears m_shown.
    m_shown = alert;
    m_shownText = variableText(alert);
    // The number ties an answer to its presentation. If presentation 5 is dismissed, the counter
    // becomes 6, and a late answer to 5 is dropped.
    const quint64 presentation = ++m_presentations;
    const DialogRequest question = alert == Alert::error
        ? errorRequest(m_viewModel.requests().errorTitle(), m_viewModel.requests().errorMessage().value_or(QString()), m_viewModel.requests().canRetryAfterError())
        : request(alert, m_shownText);
    const DialogPresenter::Ticket ticket = m_view.dialogPresenter().present(
        question, [self = QPointer(this), alert, presentation](const DialogAnswer& given) {
            if (!self || self->m_presentations != presentation)
                return;
            // Cleared before answer(), since lowering the flag leads back to sync(), which would
            // otherwise try to dismiss an alert that has already been answered.
            self->m_shown.reset();
            self->m_ticket = 0;
            self->answer(alert, given.buttonIndex);
        });
    // A presenter may answer before it returns; then the ticket names nothing on screen.
    if (m_shown && m_presentations == presentation)
        m_ticket = ticket;
}

// Takes the alert down without answering it, so the flag stays raised and the alert can return.
// The counter moves before the presenter is called, so an answer given during the dismissal is
// ignored.
void ContentViewAlerts::dismiss()
{
    m_shown.reset();
    ++m_presentations;
    m_view.dialogPresenter().dismiss(std::exchange(m_ticket, 0));
}

QString ContentViewAlerts::variableText(Alert alert) const
{
    switch (alert) {
    case Alert::promptPrivacyDisclosure:
        return m_viewModel.requests().promptPrivacyDisclosureProviderName();
    case Alert::localModelDownload:
        return m_viewModel.requests().localModelDownloadPromptMessage();
    case Alert::clipboardTextTooLong:
        return m_viewModel.requests().clipboardTextTooLongAlertMessage();
    // The parts are joined into one string for comparison: "Failed", a possible retry and
    // "Timeout" give "Failed\n1\nTimeout". If the retry goes away, the 1 becomes 0 and the alert
    // is presented again.
    case Alert::error:
        // A new title or Retry asks again too.
        return m_viewModel.requests().errorTitle() + QLatin1Char('\n') + QString::number(m_viewModel.requests().canRetryAfterError()) + QLatin1Char('\n')
            + m_viewModel.requests().errorMessage().value_or(QString());
    // These have fixed wording; the empty result never differs, so only the flag or the panel's
    // visibility ends them.
    case Alert::localImageModelWarning:
    case Alert::automaticUpdates:
        break;
    }
    return {};
}

void ContentViewAlerts::answer(Alert alert, int button)
{
    switch (alert) {
    case Alert::promptPrivacyDisclosure:
        // Only the send button confirms; every other answer cancels the waiting submission.
        if (button == PromptPrivacyDisclosure::sendAndDontAskAgain)
            m_viewModel.requests().confirmPromptPrivacyDisclosure(true);
        else
            m_viewModel.requests().cancelPendingSubmission();
        break;
    case Alert::localImageModelWarning:
        // Both remaining buttons go on with the request; the argument only says whether the
        // warning is to be left out from now on.
        if (button == LocalImageModelWarning::openSettings)
            m_viewModel.requests().openSettingsInsteadOfLocalImageModel();
        else
            m_viewModel.requests().confirmLocalImageModelWarning(button == LocalImageModelWarning::dontShowAgain);
        break;
    case Alert::localModelDownload:
        if (button == LocalModelDownload::download)
            m_viewModel.requests().confirmLocalModelDownload();
        else
            m_viewModel.requests().declineLocalModelDownload();
        break;
    case Alert::clipboardTextTooLong:
        break;
    case Alert::error:
        // Whether a retry is possible is asked again at the moment of the answer. If it is not,
        // the error is cleared as with the other button.
        if (button == ErrorAlert::retry && m_viewModel.requests().canRetryAfterError())
            m_viewModel.requests().retryAfterError();
        else
            m_viewModel.requests().setErrorMessage(std::nullopt);
        break;
    case Alert::automaticUpdates:
        // Either answer is stored: any button but enable turns automatic checks off.
        SoftwareUpdates::shared().setAutomaticChecks(button == AutomaticUpdates::enable);
        break;
    }
    lower(alert);
}

// The first four flags belong to the shared request runner, so lowering one settles it for both
// panels. The last two belong to this view's state and leave the other view's copy alone.
void ContentViewAlerts::lower(Alert alert)
{
    switch (alert) {
    case Alert::promptPrivacyDisclosure:
        m_viewModel.requests().setShowPromptPrivacyDisclosure(false);
        break;
    case Alert::localImageModelWarning:
        m_viewModel.requests().setShowLocalImageModelWarning(false);
        break;
    case Alert::localModelDownload:
        m_viewModel.requests().setShowLocalModelDownloadPrompt(false);
        break;
    case Alert::clipboardTextTooLong:
        m_viewModel.requests().setShowClipboardTextTooLongAlert(false);
        break;
    case Alert::error:
        m_view.updateState([](ContentViewState& state) { state.showErrorAlert = false; });
        break;
    case Alert::automaticUpdates:
        m_view.updateState([](ContentViewState& state) { state.showAutoUpdatePrompt = false; });
        break;
    }
}
