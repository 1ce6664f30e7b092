// SPDX-License-Identifier: MIT
#pragma once

// The window's own texts: its captions, message boxes, the names screen readers announce, and
// the window program's command line. Readable source; Unicode until they reach the person.

#include "CommandLine.h"

#include <QString>
#include <QStringList>

namespace Msg {

// --- captions and message boxes --------------------------------------------------------------

// The application title: the taskbar text and the caption of the general error report.
inline QString ApplicationTitle()
{
    return QStringLiteral("Генератор образцов для Cantoria");
}

inline QString NameHeader()
{
    return QStringLiteral("Название образца распознавания");
}

inline QString CommandHeader()
{
    return QStringLiteral("Последовательность команд (кодов)");
}

inline QString Written()
{
    return QStringLiteral("Файл успешно создан");
}

// The message box captions are the toolkit's own and stay in English.
inline QString ErrorCaption()
{
    return QStringLiteral("Error");
}

inline QString InformationCaption()
{
    return QStringLiteral("Information");
}

// The one button of every message box, whatever the toolkit's translation calls it.
inline QString OkButton()
{
    return QStringLiteral("OK");
}

// --- screen readers --------------------------------------------------------------------------

// The track bar's accessible name, with its value as the label beside it shows it ("30 Hz").
inline QString SpreadAccessibleName(const QString &spread)
{
    return QStringLiteral("Разброс частот, ") + spread;
}

// What a grid cell or the editor over it holds, by column (0 the name, 1 the command) and grid
// row (1 to 10): "Название образца, строка 3".
inline QString CellAccessibleName(int col, int row)
{
    const QString column =
        col == 0 ? QStringLiteral("Название образца") : QStringLiteral("Последовательность команд");
    return column + QStringLiteral(", строка ") + QString::number(row);
}

// --- opening a script ------------------------------------------------------------------------

inline QString ScriptNotShown(const QString &fileName, const QStringList &reasons)
{
    return QStringLiteral("Сценарий %1 не открыть: окно не запишет его так же.\n%2")
        .arg(fileName, reasons.join(u'\n'));
}

inline QString WindowsAtNearestSpread(const QString &fileName, int spread,
                                      const QStringList &reasons)
{
    return QStringLiteral("Окна кодов в сценарии %1 подобраны вручную: окно запишет их с "
                          "ближайшим разбросом %2 Гц.\n%3")
        .arg(fileName, QString::number(spread), reasons.join(u'\n'));
}

// --- the window program on the command line --------------------------------------------------

inline QString WindowDescription()
{
    return QStringLiteral("Окно для создания файлов Detector Script File (DSF): таблица образцов "
                          "с названиями и командами, фазность, разброс частот, длина импульса "
                          "и интервала.");
}

inline QString WindowFileArgument()
{
    return QStringLiteral("Сценарий (.dsf), который открыть в окне.");
}

inline QString NoDisplay()
{
    return QStringLiteral("нет дисплея для окна (DISPLAY и WAYLAND_DISPLAY не заданы); без окна "
                          "файлы DSF пишет dsfgen (dsfgen --help)");
}
// The display the environment names ("DISPLAY=:99") could not be opened.
inline QString DisplayNotOpened(const QString &given)
{
    return QStringLiteral("не удаётся открыть дисплей для окна (%1); без окна файлы DSF пишет "
                          "dsfgen (dsfgen --help)")
        .arg(given);
}

// --- the context menu: actions beyond the generate command
// ------------------------------------------------------------------------

// The generate command's shortcut, named as its button.
inline QString GenerateAction()
{
    return QStringLiteral("Сгенерировать файл DSF");
}

inline QString StopAction()
{
    return QStringLiteral("Остановить образец");
}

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

inline QString UndoRowAction()
{
    return QStringLiteral("Отменить очистку или перенос строки");
}

inline QString HelpAction()
{
    return QStringLiteral("Справка");
}

inline QString HelpCaption()
{
    return QStringLiteral("Справка");
}

// F1's help: every action with its keys, and whether the context menu has it.
inline QString HelpIntro()
{
    return QStringLiteral("Клавиши и команды контекстного меню таблицы и полей ввода:");
}

inline QString HelpInMenu()
{
    return QStringLiteral(" (в меню)");
}

inline QString HelpSteps()
{
    return QStringLiteral("Длины импульса и паузы файл хранит не в миллисекундах, а в шагах "
                          "детектора по 23 мс: открытый сценарий показывает длины, которые дают "
                          "те же шаги.");
}

inline QString SignalRateQuestion()
{
    return QStringLiteral("Частота дискретизации тестового сигнала:");
}

inline QString Rate44100()
{
    return QStringLiteral("44,1 кГц");
}

inline QString Rate48000()
{
    return QStringLiteral("48 кГц (вещание)");
}

// Tooltips: the window at rest looks as before, a pointer resting on a control says what it is.
inline QString PhaseTip()
{
    return QStringLiteral("Синфазный сигнал слышен и в моно; противофазный - только в стерео");
}

inline QString SpreadTip()
{
    return QStringLiteral("Разброс частот, который допускает детектор, от 20 до 50 Гц");
}

inline QString PulseTip()
{
    return QStringLiteral("Длина импульса тона, 20..200 мс; в файл идёт в шагах по 23 мс");
}

inline QString PauseTip()
{
    return QStringLiteral("Пауза между импульсами, 20..200 мс; в файл идёт в шагах по 23 мс");
}

inline QString GridTip()
{
    return QStringLiteral("До десяти образцов: название и команда из клавиш 0-9, A-D, * и #. "
                          "Правая кнопка мыши - меню строки, F1 - справка");
}

inline QString NameTip()
{
    return QStringLiteral("Название образца, как его покажет журнал");
}

inline QString CommandTip()
{
    return QStringLiteral("Команда: клавиши 0-9, A-D, * и #");
}

inline QString GenerateTip()
{
    return QStringLiteral("Записать сценарий в файл (Ctrl+S)");
}

inline QString DuplicateRowAction()
{
    return QStringLiteral("Дублировать строку");
}

// --- file dialogs ------------------------------------------------------------------------------

inline QString OpenDialogTitle()
{
    return QStringLiteral("Открыть сценарий");
}

inline QString ScriptFilter()
{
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
    return QStringLiteral("Записи (") + patterns.join(u' ') + u')';
}

inline QString AllFilesFilter()
{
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

// At start, when a window that no longer runs left entries that were never written.
inline QString RecoveryQuestion()
{
    return QStringLiteral("Восстановить несохранённые строки?");
}

inline QString RestoreButton()
{
    return QStringLiteral("Восстановить");
}

inline QString DiscardRecoveryButton()
{
    return QStringLiteral("Удалить");
}

inline QString LaterButton()
{
    return QStringLiteral("Спросить позже");
}

// On the error output, once: the recovery copy cannot be kept.
inline QString RecoveryCopyNotWritten(const QString &shownFileName, const QString &reason)
{
    return programLine(WindowProgram, QStringLiteral("копия для восстановления не записана: ") +
                                          shownFileName + QStringLiteral(": ") + reason);
}

// The current row holds no sample to play.
inline QString NothingToPlay(int row)
{
    return QStringLiteral("В строке ") + QString::number(row) +
           QStringLiteral(" нет образца: нужны название и команда");
}

inline QString NoSoundOutput()
{
    return QStringLiteral("Нет устройства вывода звука: образец не прослушать");
}

inline QString SoundOutputFailed(const QString &reason)
{
    return QStringLiteral("Вывод звука не удался: ") + reason;
}

// --- checking a recording ------------------------------------------------------------------

// The scan's module (the audio and FFT libraries) cannot be opened: no recording is checked.
inline QString CheckUnavailable(const QString &reason)
{
    return QStringLiteral("Проверка записи недоступна: ") + reason;
}

inline QString ScanningRecording(const QString &fileName)
{
    return QStringLiteral("Проверка записи ") + fileName + QStringLiteral("…");
}

inline QString CheckResultTitle(const QString &fileName)
{
    return QStringLiteral("Проверка записи: ") + fileName;
}

inline QString DetectionsFound(int count)
{
    return QStringLiteral("Распознано образцов: ") + QString::number(count);
}

// "и 5 пачек тонов без образца": shown apart from the samples' count.
inline QString BurstsFound(int count)
{
    const int tens = count % 100;
    const int ones = count % 10;
    const QString noun = tens >= 11 && tens <= 14 ? QStringLiteral("пачек")
                         : ones == 1              ? QStringLiteral("пачка")
                         : ones >= 2 && ones <= 4 ? QStringLiteral("пачки")
                                                  : QStringLiteral("пачек");
    return QStringLiteral("и %1 %2 тонов без образца").arg(count).arg(noun);
}

inline QString ShowBursts()
{
    return QStringLiteral("Показать пачки тонов без образца");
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
    return QStringLiteral("(не образец: ") + symbols + u')';
}

inline QString SavePictureButton()
{
    return QStringLiteral("Сохранить картинку…");
}

inline QString ZoomInButton()
{
    return QStringLiteral("Растянуть");
}

inline QString ZoomInTip()
{
    return QStringLiteral("Растянуть ось времени вдвое (Ctrl++)");
}

inline QString ZoomOutButton()
{
    return QStringLiteral("Сжать");
}

inline QString ZoomOutTip()
{
    return QStringLiteral("Сжать ось времени вдвое (Ctrl+-)");
}

inline QString CheckAgainButton()
{
    return QStringLiteral("Проверить снова");
}

inline QString CloseButton()
{
    return QStringLiteral("Закрыть");
}

// --- the plan of expected cues in the check's result --------------------------------------

inline QString PlanButton()
{
    return QStringLiteral("План…");
}

inline QString PlanTip()
{
    return QStringLiteral("Сверить найденное с планом ожидаемых образцов (файл плана, как у "
                          "dsfscan --expect); план запоминается до закрытия программы");
}

inline QString PlanDialogTitle()
{
    return QStringLiteral("Открыть план ожидаемых образцов");
}

inline QString PlanFilter()
{
    return QStringLiteral("Планы (*.txt *.plan)");
}

inline QString PlanColumn()
{
    return QStringLiteral("План");
}

// "План plan.txt, запись началась" + the time edit + where the start came from.
inline QString PlanStartLabel(const QString &plan)
{
    return QStringLiteral("План %1, запись началась").arg(plan);
}

inline QString StartFromName()
{
    return QStringLiteral("(по имени файла)");
}

inline QString StartFromModified()
{
    return QStringLiteral("(время изменения файла минус длина записи)");
}

inline QString StartByUser()
{
    return QStringLiteral("(задано вручную)");
}

inline QString StartTip()
{
    return QStringLiteral("Время первого отсчёта записи по часам: по нему записи сверяются с "
                          "планом");
}

inline QString PlanNotRead(const QString &error)
{
    return QStringLiteral("План не прочитан: ") + error;
}

// A cue of the plan in the table's "План" column: "в срок, +2 с", "не прозвучал, ожидался
// 08:00:02 ±30 с".
inline QString PlanCellText(const QString &status, const QString &detail)
{
    return detail.isEmpty() ? status : status + QStringLiteral(", ") + detail;
}

inline QString PlanExpectedAt(const QString &time, const QString &tolerance)
{
    return QStringLiteral("ожидался %1 ±%2 с").arg(time, tolerance);
}

} // namespace Msg
