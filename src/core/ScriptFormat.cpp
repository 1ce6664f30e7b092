// SPDX-License-Identifier: MIT
#include "ScriptFormat.h"

namespace {

// Turns a prepared state into the bytes of a detector script and writes them. ScriptFileBytes
// appends the five sections in order, ending each line with CR LF through appendLine. KeyLine and
// FrequencyWindow format each used key's two tone windows as centre minus and plus spread.
// WriteScriptFile hands the whole buffer to WriteFileSafely.
constexpr char LineEnd[] = "\r\n";

void appendLine(QByteArray &out, const QByteArray &line)
{
    out.append(line);
    out.append(LineEnd);
}

} // namespace

QByteArray FrequencyWindow(int centreHz, int spreadHz)
{
    // Centre 697 with spread 30 gives 697-30=667 and 697+30=727, so "667-727".
    return QByteArray::number(centreHz - spreadHz) + '-' + QByteArray::number(centreHz + spreadHz);
}

QByteArray KeyLine(const TToneKey &key, int spreadHz)
{
    return key.Code.bytes() + "= " + FrequencyWindow(key.LowFreq, spreadHz) + " + " +
           FrequencyWindow(key.HighFreq, spreadHz);
}

QByteArray ScriptFileBytes(const TScriptState &state)
{
    QByteArray out;
    out.reserve(1024);
    appendLine(out, "[Detector Script]");
    appendLine(out, "");
    appendLine(out, "[Methods]");
    appendLine(out, "Method=Left");
    appendLine(out, "Method=Right");
    appendLine(out, state.Phase == TPhase::AntiPhase ? "Method=Dec" : "Method=Add");
    // Relax and Wait get a line only when they differ from the detector defaults, so default
    // timing leaves both lines out.
    if (state.Relax != DetectorDefaultRelax)
        appendLine(out, "Relax=" + QByteArray::number(state.Relax));
    if (state.Wait != DetectorDefaultWait)
        appendLine(out, "Wait=" + QByteArray::number(state.Wait));
    appendLine(out, "");
    appendLine(out, "[Command]");
    // The reader takes this comment back as the spread the key windows were made with.
    appendLine(out, "; Delta=" + QByteArray::number(state.Delta) + " Hz");
    for (const TToneKey &key : state.Keys) {
        // Keys not marked used get no line.
        if (key.Used)
            appendLine(out, KeyLine(key, state.Delta));
    }
    appendLine(out, "");
    appendLine(out, "[Samples]");
    // The name alone decides: a named slot is written with whatever command it holds.
    for (const TSampleSlot &slot : state.Samples) {
        if (!slot.Name.isEmpty())
            appendLine(out, slot.Name.bytes() + '=' + slot.Command.bytes());
    }
    appendLine(out, "");
    appendLine(out, "[End Of Script]");
    return out;
}

TWriteResult WriteScriptFile(const TScriptState &state, const QString &fileName)
{
    return WriteFileSafely(ScriptFileBytes(state), fileName);
}
