// SPDX-License-Identifier: MIT
#pragma once

#include "CuePlan.h"
#include "ScanResults.h"

#include <QDialog>

#include <optional>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QScrollArea;
class QTableWidget;
class QWidget;
class TFormPrompts;

// A row of the result's table: a detection, or a cue of the plan that was not heard.
struct TCheckRow {
    double Seconds = 0.0; // into the recording
    QString Time;         // "0:01:02.345"
    QString Sample;
    QString Signals;
    bool Burst = false;               // a burst of tones that is no sample
    std::optional<TCueStatus> Status; // with a plan: what became of the cue
    QString Plan;                     // with a plan: the status in words, offset or expected time
};

// The rows for the detections and, when reconciled against a plan (`events` of recording
// number 0), for the cues not heard, in the order of time.
QList<TCheckRow> CheckRows(const TDetectorSetup &setup, const QList<TDetection> &detections,
                           const QList<TPlacedCueEvent> &events = {});

// What the check of a recording found: the detections in a table (time, sample, signals) and
// the timeline picture, which can be saved as PNG or SVG. With a plan of expected cues ("План…",
// or the one chosen before in this session) the table and the picture show what became of each
// cue, reckoned from the recording's start: from its name when a logger named it, else its
// modification time minus its length, which the user can correct.
class TCheckDialog : public QDialog
{
    Q_OBJECT
public:
    TCheckDialog(QWidget *parent, TFormPrompts &prompts, const TDetectorSetup &setup,
                 const TRecordingCheck &check, const QString &fileName,
                 const QString &planFile = {});

    // Asks for a plan file and reconciles the detections with it.
    void ChoosePlan();

    // Asks for a file name and writes the picture; PNG unless the name or the chosen type says
    // SVG.
    void SavePicture();

    // What the dialog ends with when the user asks to check the same recording again, with the
    // entries as they are then.
    static constexpr int CheckAgainResult = 2;

    // How wide the picture is drawn now; the zoom buttons double and halve it.
    int PictureShownWidth() const;

Q_SIGNALS:
    // A plan was chosen and read: the next checks of this session take it.
    void PlanChosen(const QString &fileName);

private:
    void ShowPicture(int width);
    void DrawPicture();
    bool LoadPlan(const QString &fileName);
    void Reconcile();
    void FillTable(const QList<TCheckRow> &rows);
    void ShowRows();

    TFormPrompts &m_prompts;
    const TDetectorSetup m_setup;
    const QList<TDetection> m_detections;
    TTimeline m_timeline;
    QString m_recording;
    std::optional<TCuePlan> m_plan;
    double m_start = 0.0; // of the recording, seconds since the epoch, with a plan
    QList<TCheckRow> m_rows;
    QTableWidget *m_table = nullptr;
    QCheckBox *m_showBursts = nullptr;
    QWidget *m_planLine = nullptr;
    QLabel *m_planLabel = nullptr;
    QDateTimeEdit *m_startEdit = nullptr;
    QLabel *m_startSource = nullptr;
    QLabel *m_picture = nullptr;
    QScrollArea *m_scroll = nullptr;
    int m_pictureWidth = 0;
};

// The name "Сохранить картинку…" proposes: RECORDING.png in the recording's folder.
QString ProposedPictureName(const QString &recording);

// A detection's time as the table shows it: "0:01:02.345".
QString DetectionTimeText(std::int64_t step);
