// SPDX-License-Identifier: MIT
#include "DetectorSetup.h"

#include "Cp1251.h"
#include "ScanMessages.h"

#include <algorithm>
#include <utility>

// Matches by asking SignalName for each kind, so the accepted spellings are exactly the names
// SignalName gives, compared without regard to case.
std::optional<TSignalKind> SignalFromMethod(QByteArrayView method)
{
    for (const TSignalKind kind :
         {TSignalKind::Left, TSignalKind::Right, TSignalKind::Add, TSignalKind::Dec}) {
        if (method.compare(SignalName(kind).toLatin1(), Qt::CaseInsensitive) == 0)
            return kind;
    }
    return std::nullopt;
}

QString SignalName(TSignalKind kind)
{
    switch (kind) {
    case TSignalKind::Left:
        return QStringLiteral("Left");
    case TSignalKind::Right:
        return QStringLiteral("Right");
    case TSignalKind::Add:
        return QStringLiteral("Add");
    case TSignalKind::Dec:
        return QStringLiteral("Dec");
    }
    // Reached only for a value outside the four enumerators; the result is then an empty name.
    return {};
}

TDetectorSetupResult MakeDetectorSetup(const TScriptFile &script, double thresholdDbfs)
{
    TDetectorSetupResult result;
    TDetectorSetup setup;
    // Unknown lines are told once, with their number: a script of nothing else would otherwise
    // give a note for each of its lines.
    const QByteArray *firstUnknown = nullptr;
    qsizetype unknown = 0;
    for (const QByteArray &method : script.Methods) {
        const std::optional<TSignalKind> kind = SignalFromMethod(method);
        if (!kind) {
            // Keeps a pointer to the first unknown method only; later ones just raise the count.
            firstUnknown = firstUnknown ? firstUnknown : &method;
            ++unknown;
        } else if (!setup.Signals.contains(*kind)) {
            setup.Signals.append(*kind);
        }
    }
    if (unknown == 1)
        result.Notes.append(Msg::ScanUnknownMethod(FromCp1251(*firstUnknown)));
    else if (unknown > 1)
        result.Notes.append(Msg::ScanUnknownMethods(FromCp1251(*firstUnknown), unknown));
    // Setup stays unset here, but the notes about unknown methods are still returned with the
    // error.
    if (setup.Signals.isEmpty()) {
        result.Error = Msg::ScanNoSignals();
        return result;
    }
    for (const TScriptKey &key : script.Keys)
        setup.Keys.append({key.Code, key.Low, key.High});
    for (const TScriptSample &sample : script.Samples) {
        TDetectorSample known{sample.Name, sample.Symbols};
        // The loop breaks at the first symbol with no key, so a sample gets at most one note
        // however many of its symbols lack keys.
        for (const QByteArray &symbol : std::as_const(known.Symbols)) {
            const bool hasKey =
                std::any_of(setup.Keys.cbegin(), setup.Keys.cend(),
                            [&](const TDetectorKey &key) { return key.Code == symbol; });
            if (!hasKey) {
                result.Notes.append(
                    Msg::ScanSymbolWithoutKey(FromCp1251(sample.Name), FromCp1251(symbol)));
                break;
            }
        }
        // Such a sample is still kept, so sample indices match the script's order.
        setup.Samples.append(known);
    }
    setup.Relax = script.Relax;
    setup.Wait = script.Wait;
    setup.ThresholdDbfs = thresholdDbfs;
    result.Setup = setup;
    return result;
}
