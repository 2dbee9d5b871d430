/*
 * Keeps two dialogs in step with the view model's flags and the panel's visibility. A changed flag
 * and the show/hide watcher both lead to sync, which works out afresh what should be up; the
 * helpers then create a missing dialog or dismiss an unwanted one. The dialogs' callbacks write to
 * the view model, whose change signals lead back to sync.
 */
#include "ContentViewSheets.h"

#include "ContentView.h"
#include "HotkeySetupModal.h"
#include "PermissionModal.h"
#include "Model/AppSettings.h"
#include "Workflow/ContentViewModel.h"

namespace {

// The dialog's own button may have led here, so it is hidden now and deleted later from the event
// loop. Clearing the pointer lets the next sync build a new dialog at once.
template<typename Dialog>
void dismiss(QPointer<Dialog>& dialog)
{
    if (!dialog)
        return;
    dialog->hide();
    dialog->deleteLater();
    dialog.clear();
}

} // namespace

ContentViewSheets::ContentViewSheets(ContentView& view)
    : QObject(&view)
    , m_view(view)
    , m_viewModel(view.viewModel())
    , m_showHideWatcher(view, [this] { sync(); })
{
    connect(&m_viewModel, &ContentViewModel::showPermissionModalChanged, this, &ContentViewSheets::sync);
    connect(&m_viewModel, &ContentViewModel::showHotkeySetupModalChanged, this, &ContentViewSheets::sync);
}

ContentViewSheets::~ContentViewSheets()
{
    // The dialogs are given the window as parent, not this object, so they are deleted here; a
    // QPointer is already null if its dialog went first.
    delete m_permissionModal;
    delete m_hotkeySetupModal;
}

PermissionModal* ContentViewSheets::permissionModal() const { return m_permissionModal; }
HotkeySetupModal* ContentViewSheets::hotkeySetupModal() const { return m_hotkeySetupModal; }

void ContentViewSheets::sync()
{
    // A sheet belongs to a panel on screen; it comes back when the panel does.
    const bool panelShown = m_view.isVisible();
    // Hot-key set-up goes first because the next line reads its pointer: with both flags set only
    // that sheet opens, and the permission sheet waits until the set-up flag clears.
    syncHotkeySetupModal(panelShown && m_viewModel.showHotkeySetupModal());
    syncPermissionModal(panelShown && m_viewModel.showPermissionModal() && !m_hotkeySetupModal);
}

void ContentViewSheets::syncPermissionModal(bool shown)
{
    if (!shown) {
        dismiss(m_permissionModal);
        return;
    }
    if (m_permissionModal)
        return;
    PermissionModal::Actions actions {
        [viewModel = QPointer(&m_viewModel)] {
            if (viewModel)
                viewModel->setShowPermissionModal(false);
        },
        m_shellHooks.openAccessibilitySettings,
    };
    m_permissionModal = new PermissionModal(std::move(actions), m_view.window());
    m_permissionModal->open();
}

void ContentViewSheets::syncHotkeySetupModal(bool shown)
{
    if (!shown) {
        dismiss(m_hotkeySetupModal);
        return;
    }
    if (m_hotkeySetupModal)
        return;
    auto complete = [viewModel = QPointer(&m_viewModel)](const GlobalHotkey& hotkey) {
        if (viewModel)
            viewModel->completeHotkeySetup(hotkey);
    };
    m_hotkeySetupModal = new HotkeySetupModal(AppSettings::currentGlobalHotkey(), complete, m_view.window());
    if (m_shellHooks.refusedHotkey) {
        if (const auto refused = m_shellHooks.refusedHotkey())
            m_hotkeySetupModal->setRefusedHotkey(refused->first, refused->second);
    }
    m_hotkeySetupModal->open();
}
