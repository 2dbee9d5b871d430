#pragma once

// The application shell's paste-back, as the workflow reaches it: the shell installs its
// automation manager here. Main thread only.
class PasteAutomation {
public:
    virtual ~PasteAutomation() = default;

    // The shell's instance; null until the shell installs one (it stays owned by the shell).
    static PasteAutomation* shared();
    static void setShared(PasteAutomation* automation);

    // Hides the program's panels unless the main panel is pinned.
    virtual void prepareForPaste() = 0;
    // Pastes the pasteboard into the target application; true when the paste was posted.
    virtual bool pasteToTarget() = 0;
};
