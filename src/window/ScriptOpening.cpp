// SPDX-License-Identifier: MIT
#include "ScriptOpening.h"

#include "FileNames.h"
#include "Messages.h"
#include "ScriptReader.h"
#include "WindowMessages.h"

#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QStringList>
#include <QUrl>
#include <QWidget>

// The result follows a fixed order: a file that cannot be read is reported first; entries with no
// problems return as they are; problems are then turned into line-tagged reasons. `error` and
// `warning` are each written only on the path that uses them, so a caller sees them unchanged
// otherwise.
std::optional<TScriptEntries> ReadWindowEntries(const QString &fileName, QString &error,
                                                QString &warning)
{
    const TScriptReadResult read = ReadScriptFile(fileName);
    if (!read.Script) {
        error = Msg::ScriptNotRead(ShownFileName(fileName), ScriptReadErrorText(read));
        return std::nullopt;
    }
    TScriptEntries entries = ScriptEntries(*read.Script);
    if (entries.Problems.isEmpty())
        return entries;
    QStringList reasons;
    bool onlyWindows = true;
    // Every problem goes into the reasons, whichever part it belongs to; the flag only stays true
    // while each problem so far is of the spread part.
    for (const TEntriesProblem &problem : std::as_const(entries.Problems)) {
        reasons.append(Msg::AtLine(problem.Line, problem.Reason));
        onlyWindows = onlyWindows && problem.Part == TEntriesPart::Spread;
    }
    // Example: two problems, both of the spread part, and a nearest spread of 30 give the warning
    // and the entries. One problem of any other part, or no nearest spread, gives the error
    // instead.
    if (onlyWindows && entries.NearestSpread) {
        warning =
            Msg::WindowsAtNearestSpread(ShownFileName(fileName), *entries.NearestSpread, reasons);
        return entries;
    }
    error = Msg::ScriptNotShown(ShownFileName(fileName), reasons);
    return std::nullopt;
}

namespace {

// The one local file a drag carries, else empty.
QString droppedFile(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    // Two files dropped at once, or a remote URL, give empty.
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    const QUrl &url = urls.first();
    // A URL with a host goes through toLocalFile(), which keeps the host in the name; the byte
    // route below takes only the path and would lose it.
    if (!url.host().isEmpty())
        return url.toLocalFile();
    // The path's bytes as the file manager encoded them: toLocalFile() would turn bytes that are
    // not UTF-8 into U+FFFD, the name of no file or of another one.
    return FileNameFromBytes(
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace

QString DroppedScriptFile(const QMimeData *data)
{
    const QString file = droppedFile(data);
    // The suffix is compared without case, so "A.DSF" counts; an empty name has no suffix and
    // gives empty.
    return QFileInfo(file).suffix().compare(u"dsf", Qt::CaseInsensitive) == 0 ? file : QString();
}

QStringList RecordingPatterns()
{
    // What the audio library reads and recorders commonly write.
    return {QStringLiteral("*.wav"), QStringLiteral("*.flac"), QStringLiteral("*.ogg"),
            QStringLiteral("*.oga"), QStringLiteral("*.opus"), QStringLiteral("*.mp3"),
            QStringLiteral("*.aif"), QStringLiteral("*.aiff"), QStringLiteral("*.au"),
            QStringLiteral("*.caf"), QStringLiteral("*.w64"),  QStringLiteral("*.rf64")};
}

QString DroppedRecordingFile(const QMimeData *data)
{
    const QString file = droppedFile(data);
    if (file.isEmpty())
        return {};
    // Lowered first, so "Take.WAV" becomes "*.wav" and matches; a name without a suffix becomes
    // "*.", which no pattern equals.
    const QString pattern = QStringLiteral("*.") + QFileInfo(file).suffix().toLower();
    return RecordingPatterns().contains(pattern) ? file : QString();
}

TScriptDropFilter::TScriptDropFilter(QWidget *window, std::function<void(const QString &)> open,
                                     std::function<void(const QString &)> check)
    : QObject(window), m_open(std::move(open)), m_check(std::move(check))
{
    window->setAcceptDrops(true);
    window->installEventFilter(this);
    // Only the controls that exist now are watched; one added later handles its own drops.
    for (QWidget *control : window->findChildren<QWidget *>()) {
        if (control->acceptDrops())
            control->installEventFilter(this);
    }
}

bool TScriptDropFilter::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDragMoveEvent *>(event);
        // Returning false leaves the event to the control, so text drags still reach edit boxes.
        if (DroppedScriptFile(drag->mimeData()).isEmpty() &&
            DroppedRecordingFile(drag->mimeData()).isEmpty())
            return false;
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        return true;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        const QString script = DroppedScriptFile(drop->mimeData());
        const QString recording = DroppedRecordingFile(drop->mimeData());
        // ".dsf" is not among the recording patterns, so at most one of the two is set; the script
        // is tried first.
        if (script.isEmpty() && recording.isEmpty())
            return false;
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        // The names are captured by value, because the drop event is gone when the queued call
        // runs.
        QMetaObject::invokeMethod(
            this,
            [this, script, recording] {
                if (!script.isEmpty())
                    m_open(script);
                else
                    m_check(recording);
            },
            Qt::QueuedConnection);
        return true;
    }
    default:
        return false;
    }
}
