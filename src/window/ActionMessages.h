// SPDX-License-Identifier: MIT
#pragma once

// The texts of the window's actions beyond the generate command: the context menu, its boxes
// and dialogs. Readable Unicode, like every other text a person sees.

#include <QString>
#include <QStringList>

namespace Msg {

// --- the context menu ------------------------------------------------------------------------

inline QString OpenAction()
{
    return QStringLiteral("Открыть сценарий…");
}

inline QString PlayAction()
{
    return QStringLiteral("Прослушать образец");
}

inline QString SaveSignalAction()
{
    return QStringLiteral("Сохранить тестовый сигнал…");
}

inline QString CheckRecordingAction()
{
    return QStringLiteral("Проверить запись…");
}

inline QString ClearRowAction()
{
    return QStringLiteral("Очистить строку");
}

inline QString RowUpAction()
{
    return QStringLiteral("Переместить строку вверх");
}

inline QString RowDownAction()
{
    return QStringLiteral("Переместить строку вниз");
}

// --- file dialogs ------------------------------------------------------------------------------

inline QString OpenDialogTitle()
{
    return QStringLiteral("Открыть сценарий");
}

inline QString ScriptFilter()
{
    // QFileDialog takes the patterns from inside the parentheses, so the words before them may
    // change but the brackets around the pattern must stay.
    return QStringLiteral("Detector Script File (*.dsf)");
}

inline QString SignalDialogTitle()
{
    return QStringLiteral("Сохранить тестовый сигнал");
}

inline QString WavFilter()
{
    return QStringLiteral("Звук WAV (*.wav)");
}

inline QString RecordingDialogTitle()
{
    return QStringLiteral("Проверить запись");
}

inline QString RecordingFilter(const QStringList &patterns)
{
    // The patterns are joined with spaces inside one pair of parentheses, the form a name filter
    // takes: {"*.wav", "*.mp3"} gives "Записи (*.wav *.mp3)". An empty list leaves empty
    // parentheses.
    return QStringLiteral("Записи (") + patterns.join(u' ') + u')';
}

inline QString AllFilesFilter()
{
    // The single * pattern matches every name, including names without an extension; CheckDialog
    // offers it after the plan filter.
    return QStringLiteral("Все файлы (*)");
}

inline QString PictureDialogTitle()
{
    return QStringLiteral("Сохранить картинку");
}

inline QString PngFilter()
{
    return QStringLiteral("Картинка PNG (*.png)");
}

inline QString SvgFilter()
{
    // SavePicture in CheckDialog compares the selected filter with this exact text to choose the
    // svg suffix, so both texts must come from this function.
    return QStringLiteral("Рисунок SVG (*.svg)");
}

// --- boxes -------------------------------------------------------------------------------------

inline QString WarningCaption()
{
    return QStringLiteral("Warning");
}

inline QString ConfirmCaption()
{
    return QStringLiteral("Confirm");
}

// Before the save dialog: what the check found, one finding a line.
inline QString FindingsBeforeSaving(const QStringList &findings)
{
    // A blank line separates the heading from the findings, and the joined findings carry no
    // trailing newline.
    return QStringLiteral("В сценарии есть то, на чём детектор может ошибиться:\n\n") +
           findings.join(u'\n');
}

inline QString SaveAnyway()
{
    return QStringLiteral("Сохранить всё равно");
}

inline QString Cancel()
{
    return QStringLiteral("Отмена");
}

inline QString SaveChangesQuestion()
{
    return QStringLiteral("Сохранить изменения?");
}

inline QString SaveButton()
{
    return QStringLiteral("Сохранить");
}

inline QString DontSaveButton()
{
    return QStringLiteral("Не сохранять");
}

// The current row holds no sample to play.
inline QString NothingToPlay(int row)
{
    // The row number is printed as passed, so the caller decides whether rows count from zero or
    // from one.
    return QStringLiteral("В строке ") + QString::number(row) +
           QStringLiteral(" нет образца: нужны название и команда");
}

inline QString NoSoundOutput()
{
    return QStringLiteral("Нет устройства вывода звука: образец не прослушать");
}

inline QString SoundOutputFailed(const QString &reason)
{
    // The reason follows the colon and space unchanged.
    return QStringLiteral("Вывод звука не удался: ") + reason;
}

// --- checking a recording ------------------------------------------------------------------

inline QString ScanningRecording(const QString &fileName)
{
    return QStringLiteral("Проверка записи ") + fileName + QStringLiteral("…");
}

inline QString CheckResultTitle(const QString &fileName)
{
    // CheckDialog passes only the file name here, not the full path.
    return QStringLiteral("Проверка записи: ") + fileName;
}

inline QString DetectionsFound(int count)
{
    // CheckDialog passes the number of detections minus the bursts, so only detections that match
    // a sample are counted.
    return QStringLiteral("Распознано образцов: ") + QString::number(count);
}

inline QString TimeColumn()
{
    return QStringLiteral("Время");
}

inline QString SampleColumn()
{
    return QStringLiteral("Образец");
}

inline QString SignalsColumn()
{
    return QStringLiteral("Сигналы");
}

// A burst whose symbols are no sample's command.
inline QString UnknownBurst(const QString &symbols)
{
    // The symbols go inside parentheses; CheckRows uses this text for a row whose detection has a
    // negative sample index.
    return QStringLiteral("(не образец: ") + symbols + u')';
}

inline QString SavePictureButton()
{
    return QStringLiteral("Сохранить картинку…");
}

inline QString CloseButton()
{
    return QStringLiteral("Закрыть");
}

} // namespace Msg
