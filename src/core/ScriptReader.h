#pragma once

#include "ScriptState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// A Detector Script File read back as it stands in the file. Texts stay Windows-1251 bytes.

// A tone's window as written, both bounds inclusive, in Hz: "667-727" is {667, 727}.
struct TToneWindow {
    int Min = 0;
    int Max = 0;

    friend bool operator==(const TToneWindow &, const TToneWindow &) = default;
};

// "1= 667-727 + 1179-1239": the key's code and the windows of its low and high tone.
struct TScriptKey {
    QByteArray Code;
    TToneWindow Low;
    TToneWindow High;
    int Line = 0; // 1-based line of the file

    friend bool operator==(const TScriptKey &a, const TScriptKey &b)
    {
        return a.Code == b.Code && a.Low == b.Low && a.High == b.High;
    }
};

// "Test=1,2,Z": a name (which may itself hold "=") and the codes it is recognised by.
struct TScriptSample {
    QByteArray Name;
    QByteArray Command; // as written, e.g. "1,2,Z"
    int Line = 0;

    friend bool operator==(const TScriptSample &a, const TScriptSample &b)
    {
        return a.Name == b.Name && a.Command == b.Command;
    }
};

struct TScriptFile {
    QList<QByteArray> Methods; // "Left", "Right", "Add", "Dec" ... in file order
    std::int32_t Relax = DetectorDefaultRelax;
    std::int32_t Wait = DetectorDefaultWait;
    // From "; Delta=N Hz", or without that line from the key windows when they all agree;
    // nothing when neither tells.
    std::optional<std::int32_t> Spread;
    QList<TScriptKey> Keys;       // in file order
    QList<TScriptSample> Samples; // in file order
};

struct TScriptReadResult {
    std::optional<TScriptFile> Script; // set exactly when the file was read
    int ErrorLine = 0;                 // 1-based; 0 when the error concerns the whole file
    QString Error;                     // the reason, for a person, in Russian
};

// Reads the bytes of a script: Windows-1251, CR LF or LF line ends.
TScriptReadResult ParseScript(QByteArrayView bytes);

// Reads a script file; a file that cannot be opened or read is an error with the system's
// reason.
TScriptReadResult ReadScriptFile(const QString &fileName);
