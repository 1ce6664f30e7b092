// SPDX-License-Identifier: MIT
#pragma once

#include "RecordingScan.h"

#include <QDialog>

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

private:
    TFormPrompts &m_prompts;
    TTimeline m_timeline;
};

// A detection's time as the table shows it: "0:01:02.345".
QString DetectionTimeText(std::int64_t step);
