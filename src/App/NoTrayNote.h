#pragma once

#include "Views/Components/DialogPresenter.h"

#include <QString>

// Said once, at the first launch that finds no tray: how to reach Quorvel without its icon.
class NoTrayNote {
public:
    // `presenter` must outlive the note.
    explicit NoTrayNote(DialogPresenter& presenter);
    // Takes its note down: nobody is left to follow the hot key.
    ~NoTrayNote();
    NoTrayNote(const NoTrayNote&) = delete;
    NoTrayNote& operator=(const NoTrayNote&) = delete;

    // `key`: the hot key as people read it; empty where a desktop shortcut has to run Quorvel.
    static QString text(const QString& key);
    // Shows the note unless it was shown at an earlier launch; remembers that it was.
    void showOnce(const QString& key);
    // A note still on screen names `key` from now on (the desktop bound the hot key anew).
    void update(const QString& key);

    static constexpr auto shownKey = "noTrayNoteShown";
    static constexpr auto objectName = "noTrayNote";

private:
    static DialogRequest request(const QString& key);
    void show(const QString& key);
    void dismiss();

    DialogPresenter& m_presenter;
    bool m_shown = false;
    DialogPresenter::Ticket m_ticket = 0;
};
