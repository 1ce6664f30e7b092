// SPDX-License-Identifier: MIT
#pragma once

#include "RecordingScan.h"

#include <QDialog>

class QLabel;
class QScrollArea;
class TFormPrompts;

// What the check of a recording found: the detections in a table (time, sample, signals) and
// the timeline picture, which can be saved as PNG or SVG.
class TCheckDialog : public QDialog
{
    Q_OBJECT
public:
    TCheckDialog(QWidget *parent, TFormPrompts &prompts, const TDetectorSetup &setup,
                 const TRecordingCheck &check, const QString &fileName);

    // Asks for a file name and writes the picture; PNG unless the name or the chosen type says
    // SVG.
    void SavePicture();

    // What the dialog ends with when the user asks to check the same recording again, with the
    // entries as they are then.
    static constexpr int CheckAgainResult = 2;

    // How wide the picture is drawn now; the zoom buttons double and halve it.
    int PictureShownWidth() const;

private:
    void ShowPicture(int width);

    TFormPrompts &m_prompts;
    TTimeline m_timeline;
    QString m_recording;
    QLabel *m_picture = nullptr;
    QScrollArea *m_scroll = nullptr;
    int m_pictureWidth = 0;
};

// The name "Сохранить картинку…" proposes: RECORDING.png in the recording's folder.
QString ProposedPictureName(const QString &recording);

// A detection's time as the table shows it: "0:01:02.345".
QString DetectionTimeText(std::int64_t step);
