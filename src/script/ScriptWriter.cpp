#include "ScriptWriter.h"

#include <QFileInfo>
#include <QSaveFile>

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

TWriteResult WriteFileSafely(const QByteArray &bytes, const QString &fileName)
{
    TWriteResult result;
    // A folder of that name would only be found out at the final rename, after a temporary
    // file had been written next to it; it is a file that cannot be created.
    if (fileName.isEmpty() || QFileInfo(fileName).isDir()) {
        result.Outcome = TWriteOutcome::NotCreated;
        return result;
    }
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        result.Outcome = TWriteOutcome::NotCreated;
        result.ErrorText = file.errorString();
        return result;
    }
    if (file.write(bytes) != bytes.size()) {
        result.Outcome = TWriteOutcome::WriteFailed;
        result.ErrorText = file.errorString();
        file.cancelWriting();
        file.commit(); // removes the temporary file; the target stays as it was
        return result;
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
