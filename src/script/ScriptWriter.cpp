#include "ScriptWriter.h"

#include <QFileInfo>
#include <QSaveFile>

#include <climits>
#include <unistd.h>

namespace {

constexpr char LineEnd[] = "\r\n";

void appendLine(QByteArray &out, const QByteArray &line)
{
    out.append(line);
    out.append(LineEnd);
}

// "1= 667-727 + 1179-1239": the two frequency windows, centre +- spread.
QByteArray keyLine(const TToneKey &key, std::int32_t delta)
{
    QByteArray line = key.Code.bytes();
    line.append("= ");
    line.append(QByteArray::number(key.LowFreq - delta));
    line.append('-');
    line.append(QByteArray::number(key.LowFreq + delta));
    line.append(" + ");
    line.append(QByteArray::number(key.HighFreq - delta));
    line.append('-');
    line.append(QByteArray::number(key.HighFreq + delta));
    return line;
}

} // namespace

QByteArray ScriptFileBytes(const TScriptState &state, int phaseIndex)
{
    QByteArray out;
    out.reserve(1024);
    appendLine(out, "[Detector Script]");
    appendLine(out, "");
    appendLine(out, "[Methods]");
    appendLine(out, "Method=Left");
    appendLine(out, "Method=Right");
    appendLine(out, phaseIndex == PhaseAntiPhase ? "Method=Dec" : "Method=Add");
    // The detector's own defaults are Relax=2 and Wait=6: only other values are written.
    if (state.Relax != 2)
        appendLine(out, "Relax=" + QByteArray::number(state.Relax));
    if (state.Wait != 6)
        appendLine(out, "Wait=" + QByteArray::number(state.Wait));
    appendLine(out, "");
    appendLine(out, "[Command]");
    appendLine(out, "; Delta=" + QByteArray::number(state.Delta) + " Hz");
    for (const TToneKey &key : state.Keys) {
        if (key.Used)
            appendLine(out, keyLine(key, state.Delta));
    }
    appendLine(out, "");
    appendLine(out, "[Samples]");
    for (const TSampleSlot &slot : state.Samples) {
        if (!slot.Name.isEmpty())
            appendLine(out, slot.Name.bytes() + '=' + slot.Command.bytes());
    }
    appendLine(out, "");
    appendLine(out, "[End Of Script]");
    return out;
}

namespace {

// Whether `fileName` names a place where a regular file can be created or replaced, asked
// without touching anything. QSaveFile alone would find some of these out only when renaming
// its finished temporary file, which is not the "could not create" that the user must see.
bool canCreateFileAt(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    const QFileInfo info(fileName);
    // A folder of that name would only be found out at the final rename.
    if (info.isDir())
        return false;
    const QByteArray native = QFile::encodeName(info.absoluteFilePath());
    if (native.size() >= PATH_MAX)
        return false;
    if (info.exists())
        return ::access(native.constData(), W_OK) == 0;
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (nameMax < 0 || QFile::encodeName(info.fileName()).size() > nameMax)
        return false;
    return ::access(folder.constData(), W_OK | X_OK) == 0;
}

} // namespace

TWriteResult WriteFileSafely(const QByteArray &bytes, const QString &fileName)
{
    TWriteResult result;
    if (!canCreateFileAt(fileName)) {
        result.Outcome = TWriteOutcome::NotCreated;
        return result;
    }
    QSaveFile file(fileName);
    // Unbuffered: a buffered QSaveFile can lose an error of its final flush and commit a short
    // file as if it were whole, so every write is made and checked here.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        result.Outcome = TWriteOutcome::NotCreated;
        result.ErrorText = file.errorString();
        return result;
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        // A short write is retried, so that the second attempt reports the system's reason.
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            result.Outcome = TWriteOutcome::WriteFailed;
            result.ErrorText = file.errorString();
            file.cancelWriting();
            file.commit(); // removes the temporary file; the target stays as it was
            return result;
        }
        done += n;
    }
    if (!file.commit()) {
        result.Outcome = TWriteOutcome::WriteFailed;
        result.ErrorText = file.errorString();
    }
    return result;
}

TWriteResult WriteScriptFile(const TScriptState &state, int phaseIndex, const QString &fileName)
{
    return WriteFileSafely(ScriptFileBytes(state, phaseIndex), fileName);
}
