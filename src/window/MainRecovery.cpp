// SPDX-License-Identifier: MIT
// The window's recovery copy: its entries kept a moment after each change while they differ
// from what was last written or opened, and a copy left by a window that no longer runs
// offered back at the start.

#include "Main.h"

#include "CmdGrid.h"
#include "RadioGroup.h"
#include "RecoveryCopy.h"
#include "RxSpinEdit.h"
#include "WindowMessages.h"
#include "ui_Main.h"

namespace {

// An empty field is written as preparation would fill it.
int lengthShown(const TRxSpinEdit &field)
{
    return field.Text().isEmpty() ? LengthDefaultMs : ReadSpinEditText(field.Text());
}

} // namespace

void TForm1::KeepRecoveryCopies()
{
    m_recovery =
        std::make_unique<TRecoveryKeeper>(RecoveryFolder(), [this] { return UnsavedEntries(); });
    const auto changed = [this] { m_recovery->Changed(); };
    // The grid's cells hold the rows, whoever changes them: the editors, the row commands,
    // opening a script.
    connect(m_ui->SGCmd->model(), &QAbstractItemModel::dataChanged, this, changed);
    connect(m_ui->RGPhaze, &TRadioGroup::Click, this, changed);
    connect(m_ui->TBDelta, &QSlider::valueChanged, this, changed);
    connect(m_ui->RxImp, &QSpinBox::textChanged, this, changed);
    connect(m_ui->RxWait, &QSpinBox::textChanged, this, changed);
}

std::optional<TRecoveredEntries> TForm1::UnsavedEntries() const
{
    if (EntriesShown() == m_savedEntries)
        return std::nullopt;
    TRecoveredEntries unsaved;
    unsaved.Entries.Rows = GridRows();
    unsaved.Entries.Phase = m_state.Phase;
    unsaved.Entries.Spread = m_state.Delta;
    unsaved.Entries.PulseMs = lengthShown(*m_ui->RxImp);
    unsaved.Entries.PauseMs = lengthShown(*m_ui->RxWait);
    unsaved.FileName = m_lastFileName;
    return unsaved;
}

void TForm1::OfferRecovery()
{
    const std::unique_ptr<TOrphanCopy> orphan =
        TakeOrphanCopy(m_recovery->Folder(), m_recovery->Stem());
    if (!orphan)
        return;
    enum { Restore, Discard, Later };
    switch (m_prompts->Ask(TMessageKind::Question, Msg::ConfirmCaption(), Msg::RecoveryQuestion(),
                           {Msg::RestoreButton(), Msg::DiscardRecoveryButton(), Msg::LaterButton()},
                           Later)) {
    case Restore:
        // Unsaved in this window as they were in the other: closing asks to save them.
        ShowEntries(orphan->Entries().Entries);
        m_lastFileName = orphan->Entries().FileName;
        // This window's own copy first, so that no moment is without one.
        m_recovery->KeepNow();
        orphan->Remove();
        return;
    case Discard:
        orphan->Remove();
        return;
    default:
        return; // offered again at the next start
    }
}
