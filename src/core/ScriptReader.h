// SPDX-License-Identifier: MIT
#pragma once

#include "ScriptState.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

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

// The symbols of a command as written: "1,2,Z" -> {"1", "2", "Z"}; blanks around a symbol and
// empty places are ignored.
QList<QByteArray> CommandSymbols(QByteArrayView command);

// "Test=1,2,Z": a name (which may itself hold "=") and the codes it is recognised by.
struct TScriptSample {
    TScriptSample() = default;
    TScriptSample(QByteArray name, QByteArray command, int line = 0)
        : Name(std::move(name)), Command(std::move(command)), Line(line),
          Symbols(CommandSymbols(Command))
    {
    }

    QByteArray Name;    // as written, blanks before the "=" included
    QByteArray Command; // as written, e.g. "1,2,Z"
    int Line = 0;
    // The command's symbols, split once here for the detector and the window's entries alike.
    QList<QByteArray> Symbols;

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

    // Where the values above stand, for messages about them; 0 where the file has no such line.
    int MethodsLine = 0; // "[Methods]"
    int RelaxLine = 0;
    int WaitLine = 0;
    int SpreadLine = 0; // "; Delta=N Hz"
    // Comment lines of [Samples] that have the shape of a sample line. The writer puts any name
    // on a line, one that begins with ";" too, but to a reader of INI files such a line is a
    // comment: it is no sample, here as for the detector.
    QList<TScriptSample> CommentedSamples;
};

struct TScriptReadResult {
    std::optional<TScriptFile> Script; // set exactly when the file was read
    int ErrorLine = 0;                 // 1-based; 0 when the error concerns the whole file
    QString Error;                     // the reason, for a person, in Russian
};

// Larger files are refused before they are looked at: a script has at most 41 short lines.
constexpr qint64 ScriptFileMaxBytes = 1024 * 1024;

// Reads the bytes of a script: Windows-1251, CR LF or LF line ends. Besides what the writer
// writes, it takes what a person editing the file by hand plainly means: blank lines, comment
// lines starting with ";", spaces and tabs around "=", around the parts of a key line and at
// line ends, section names in any letter case, a last line without its line end. Anything
// else is an error at its line.
TScriptReadResult ParseScript(QByteArrayView bytes);

// Reads a script file; a file that cannot be opened or read is an error with the system's
// reason.
TScriptReadResult ReadScriptFile(const QString &fileName);

// Reads a script from an open descriptor, such as standard input, to its end.
TScriptReadResult ReadScriptDescriptor(int fd);

// The error for a person, with its place: "строка 7: окно без верхней границы".
QString ScriptReadErrorText(const TScriptReadResult &result);
