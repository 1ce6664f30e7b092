// SPDX-License-Identifier: MIT
#include "CheckDialog.h"

#include "Cp1251.h"
#include "FormPrompts.h"
#include "Messages.h"
#include "RecordingStart.h"
#include "ScanMessages.h"
#include "TimelinePicture.h"
#include "WindowMessages.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The starting width of the timeline picture and the smallest width ShowPicture allows; the dialog
// is sized to this width plus 40 pixels.
constexpr int PictureWidth = 1000;

// "0:01:02.345", as DetectionTimeText writes a step.
QString secondsText(double seconds)
{
    // Negative times count as zero, and the value is rounded to whole milliseconds before it is
    // split: 62.3456 seconds becomes 62346 ms, shown as 0:01:02.346. Hours do not wrap, so 90000
    // seconds shows as 25:00:00.000.
    const long long ms = std::llround(std::max(seconds, 0.0) * 1000);
    return QString::asprintf("%lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60,
                             ms / 1000 % 60, ms % 1000);
}

QStringList sampleNames(const TDetectorSetup &setup)
{
    QStringList names;
    for (const TDetectorSample &sample : setup.Samples)
        names.append(FromCp1251(sample.Name));
    return names;
}

// What the "План" column says of an event.
QString planText(const TCueEvent &event)
{
    const QString status = Msg::CueStatusText(event.Status);
    // Found, early and late events show their offset beside the status. Missing and skipped events
    // show the expected time and tolerance instead, and extra events show the status alone.
    switch (event.Status) {
    case TCueStatus::Found:
    case TCueStatus::Early:
    case TCueStatus::Late:
        return Msg::PlanCellText(status, Msg::CueOffsetText(event.Offset()));
    case TCueStatus::Missing:
    case TCueStatus::Skipped:
        // Expected.Time is seconds since the epoch; it is turned into milliseconds for QDateTime
        // and shown as local HH:mm:ss. The tolerance is printed with up to six significant digits.
        return Msg::PlanCellText(
            status, Msg::PlanExpectedAt(
                        QDateTime::fromMSecsSinceEpoch(std::llround(event.Expected.Time * 1000))
                            .toString(QStringLiteral("HH:mm:ss")),
                        QString::number(event.Expected.Tolerance, 'g', 6)));
    case TCueStatus::Extra:
        break;
    }
    return status;
}

} // namespace

QString DetectionTimeText(std::int64_t step)
{
    // This uses the same layout as secondsText, but it starts from a whole number of detector
    // steps, so the milliseconds are exact and need no rounding.
    const std::int64_t ms = step * DetectorStepMs;
    return QString::asprintf("%lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                             static_cast<long long>(ms / 60000 % 60),
                             static_cast<long long>(ms / 1000 % 60),
                             static_cast<long long>(ms % 1000));
}

QList<TCheckRow> CheckRows(const TDetectorSetup &setup, const QList<TDetection> &detections,
                           const QList<TPlacedCueEvent> &events)
{
    // The detections come first, one row each and in their own order, so row i still belongs to
    // detection i when plan events are matched below.
    QList<TCheckRow> rows;
    for (const TDetection &detection : detections) {
        QStringList signalNames;
        for (const TSignalKind kind : detection.Signals)
            signalNames.append(SignalName(kind));
        const QString label = DetectionLabel(setup, detection);
        TCheckRow row;
        row.Seconds = StepSeconds(detection.StartStep);
        row.Time = DetectionTimeText(detection.StartStep);
        // A negative sample index marks a burst that matched no sample. Its label is wrapped as an
        // unknown burst, and the row is flagged so that ShowRows can hide it.
        row.Sample = detection.Sample >= 0 ? label : Msg::UnknownBurst(label);
        row.Signals = signalNames.join(QStringLiteral(", "));
        row.Burst = detection.Sample < 0;
        rows.append(row);
    }
    const QStringList names = sampleNames(setup);
    for (const TPlacedCueEvent &placed : events) {
        // Only events of recording 0 are used; Reconcile passes a single recording, which gets
        // index 0.
        if (placed.Recording != 0)
            continue;
        const TCueEvent &event = placed.Event;
        if (event.Heard) {
            // The detection it was: the same sample at the same position. The rows are still
            // the detections', one for one.
            for (qsizetype i = 0; i < detections.size(); ++i) {
                // A row takes at most one event, because rows that already have a status are
                // passed over. A match needs the same sample index and exactly equal seconds. A
                // heard event that matches no row adds nothing.
                if (!rows[i].Status && detections[i].Sample == event.SampleIndex &&
                    rows[i].Seconds == placed.Position) {
                    rows[i].Status = event.Status;
                    rows[i].Plan = planText(event);
                    break;
                }
            }
            continue;
        }
        // An unheard event gets a row of its own, timed by its placed position, with no signals
        // filled in.
        TCheckRow row;
        row.Seconds = placed.Position;
        row.Time = secondsText(placed.Position);
        // value() gives an empty name for an index outside the list instead of failing.
        row.Sample = names.value(event.SampleIndex);
        row.Status = event.Status;
        row.Plan = planText(event);
        rows.append(row);
    }
    // The stable sort by seconds interleaves the added events with the detections. Rows at equal
    // times keep their order, so detections come before events.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const TCheckRow &a, const TCheckRow &b) { return a.Seconds < b.Seconds; });
    return rows;
}

TCheckDialog::TCheckDialog(QWidget *parent, TFormPrompts &prompts, const TDetectorSetup &setup,
                           const TRecordingCheck &check, const QString &fileName,
                           const QString &planFile)
    : QDialog(parent), m_prompts(prompts), m_setup(setup), m_detections(check.Detections),
      m_timeline(check.Timeline), m_recording(fileName)
{
    setObjectName(QStringLiteral("CheckDialog"));
    m_timeline.Title = TimelineTitle(fileName, QString());
    setWindowTitle(Msg::CheckResultTitle(QFileInfo(fileName).fileName()));
    auto *layout = new QVBoxLayout(this);
    // Bursts are detections with a negative sample index; the heading counts only the other
    // detections.
    const int bursts = int(std::count_if(check.Detections.begin(), check.Detections.end(),
                                         [](const TDetection &d) { return d.Sample < 0; }));
    auto *heading = new QLabel(Msg::DetectionsFound(int(check.Detections.size()) - bursts), this);
    heading->setObjectName(QStringLiteral("Heading"));
    layout->addWidget(heading);
    // Bursts that match no sample stay out of the way unless asked for, as in dsfscan.
    if (bursts > 0) {
        auto *burstLine = new QHBoxLayout;
        auto *burstCount = new QLabel(Msg::BurstsFound(bursts), this);
        burstCount->setObjectName(QStringLiteral("Bursts"));
        m_showBursts = new QCheckBox(Msg::ShowBursts(), this);
        m_showBursts->setObjectName(QStringLiteral("ShowBursts"));
        burstLine->addWidget(burstCount);
        burstLine->addWidget(m_showBursts);
        burstLine->addStretch(1);
        layout->addLayout(burstLine);
        connect(m_showBursts, &QCheckBox::toggled, this, [this] { ShowRows(); });
    }

    // With a plan: which one, and the recording's start it is reckoned from, to be corrected
    // where the guess is wrong.
    m_planLine = new QWidget(this);
    auto *planLayout = new QHBoxLayout(m_planLine);
    planLayout->setContentsMargins(0, 0, 0, 0);
    m_planLabel = new QLabel(m_planLine);
    m_planLabel->setObjectName(QStringLiteral("PlanLabel"));
    m_startEdit = new QDateTimeEdit(m_planLine);
    m_startEdit->setObjectName(QStringLiteral("RecordingStart"));
    m_startEdit->setDisplayFormat(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    m_startEdit->setToolTip(Msg::StartTip());
    m_startSource = new QLabel(m_planLine);
    m_startSource->setObjectName(QStringLiteral("StartSource"));
    planLayout->addWidget(m_planLabel);
    planLayout->addWidget(m_startEdit);
    planLayout->addWidget(m_startSource);
    planLayout->addStretch(1);
    // The plan line stays hidden until LoadPlan succeeds.
    m_planLine->hide();
    layout->addWidget(m_planLine);
    connect(m_startEdit, &QDateTimeEdit::editingFinished, this, [this] {
        const double start = double(m_startEdit->dateTime().toSecsSinceEpoch());
        // The edit shows whole seconds, so the stored start is floored before the comparison: a
        // start of 100.7, shown as 100 and left as 100, does not reconcile again. Without a plan
        // nothing happens. A change made by the user drops the fraction.
        if (!m_plan || std::floor(m_start) == start)
            return;
        m_start = start;
        m_startSource->setText(Msg::StartByUser());
        Reconcile();
    });

    m_table = new QTableWidget(0, 3, this);
    m_table->setObjectName(QStringLiteral("Detections"));
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("Timeline"));
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_picture);
    layout->addWidget(m_scroll, 2);

    auto *buttons = new QDialogButtonBox(this);
    // The time axis zooms: a long recording's marks come apart.
    const struct {
        const char *name;
        QString text;
        QString tip;
        QKeySequence keys;
        int factor;
    } zooms[] = {
        {"ZoomIn", Msg::ZoomInButton(), Msg::ZoomInTip(), QKeySequence::ZoomIn, 2},
        {"ZoomOut", Msg::ZoomOutButton(), Msg::ZoomOutTip(), QKeySequence::ZoomOut, -2},
    };
    for (const auto &zoom : zooms) {
        QPushButton *button = buttons->addButton(zoom.text, QDialogButtonBox::ActionRole);
        button->setObjectName(QString::fromLatin1(zoom.name));
        button->setToolTip(zoom.tip);
        button->setShortcut(zoom.keys);
        button->setAutoDefault(false);
        const int factor = zoom.factor;
        connect(button, &QPushButton::clicked, this, [this, factor] {
            // A negative factor divides: zoom in doubles the width, zoom out halves it, and
            // ShowPicture clamps the result.
            ShowPicture(factor > 0 ? m_pictureWidth * factor : m_pictureWidth / -factor);
        });
    }
    QPushButton *save = buttons->addButton(Msg::SavePictureButton(), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("SavePicture"));
    QPushButton *again = buttons->addButton(Msg::CheckAgainButton(), QDialogButtonBox::ActionRole);
    again->setObjectName(QStringLiteral("CheckAgain"));
    again->setAutoDefault(false);
    connect(again, &QPushButton::clicked, this, [this] { done(CheckAgainResult); });
    QPushButton *plan = buttons->addButton(Msg::PlanButton(), QDialogButtonBox::ActionRole);
    plan->setObjectName(QStringLiteral("ChoosePlan"));
    plan->setToolTip(Msg::PlanTip());
    plan->setAutoDefault(false);
    connect(plan, &QPushButton::clicked, this, &TCheckDialog::ChoosePlan);
    QPushButton *close = buttons->addButton(Msg::CloseButton(), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(save, &QPushButton::clicked, this, &TCheckDialog::SavePicture);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The plan of this session, when one was chosen before; else the detections alone.
    if (planFile.isEmpty() || !LoadPlan(planFile))
        FillTable(CheckRows(m_setup, m_detections));
    // By this point the table has been filled, either by LoadPlan through Reconcile, or with plain
    // three-column rows when there was no plan or it failed to load. The scroll area then asks for
    // the picture's height plus 24 pixels, up to 420.
    ShowPicture(PictureWidth);
    m_scroll->setMinimumHeight(std::min(m_picture->sizeHint().height() + 24, 420));
    resize(PictureWidth + 40, 640);
}

void TCheckDialog::ChoosePlan()
{
    QFileDialog dialog(this, Msg::PlanDialogTitle());
    dialog.setObjectName(QStringLiteral("PlanDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({Msg::PlanFilter(), Msg::AllFilesFilter()});
    // An empty optional means no file was chosen. PlanChosen is emitted only after the plan has
    // loaded, so a plan that fails to load is not reported.
    const std::optional<QString> fileName = m_prompts.ExecuteFileDialog(dialog);
    if (fileName && LoadPlan(*fileName))
        Q_EMIT PlanChosen(*fileName);
}

// Reads the plan; the reason when it cannot be used. The recording's start, unless the user
// set it already: from the name a logger gave it, else from its modification time.
bool TCheckDialog::LoadPlan(const QString &fileName)
{
    TPlanReadResult read = ReadPlanFile(fileName, sampleNames(m_setup));
    // On failure the reader's error is shown, and any earlier plan, start and table stay as they
    // were.
    if (!read.Plan) {
        m_prompts.ShowMessage(TMessageKind::Error, Msg::ErrorCaption(),
                              Msg::PlanNotRead(read.Error));
        return false;
    }
    // Only the first plan that loads sets the start; later plans keep it, whether it was guessed
    // or typed.
    const bool first = !m_plan;
    m_plan = std::move(read.Plan);
    if (first) {
        const std::optional<TRecordingStart> start =
            RecordingStartOf(m_recording, m_timeline.Seconds);
        // When the recording gives no start, the start is taken as now minus the recording's
        // length, as if the recording had just ended.
        m_start =
            start ? start->Start : double(QDateTime::currentSecsSinceEpoch()) - m_timeline.Seconds;
        m_startSource->setText(start && start->Source == TStartSource::Name
                                   ? Msg::StartFromName()
                                   : Msg::StartFromModified());
        // Signals from the edit are blocked while the code sets it, so only the user's edits count
        // as changes.
        const QSignalBlocker quiet(m_startEdit);
        m_startEdit->setDateTime(QDateTime::fromSecsSinceEpoch(std::llround(std::floor(m_start))));
    }
    m_planLabel->setText(Msg::PlanStartLabel(QFileInfo(fileName).fileName()));
    m_planLine->show();
    Reconcile();
    return true;
}

void TCheckDialog::Reconcile()
{
    TRecordingCues cues;
    cues.Start = m_start;
    cues.Seconds = m_timeline.Seconds;
    // Only detections of a known sample go to the reconciler as heard cues, each at its start in
    // seconds; bursts are left out.
    for (const TDetection &detection : m_detections) {
        if (detection.Sample >= 0)
            cues.Heard.append({detection.Sample, StepSeconds(detection.StartStep)});
    }
    const QList<TPlacedCueEvent> events = ReconcileRecordings(*m_plan, {cues});
    m_timeline.Planned = true;
    m_timeline.Plan = TimelinePlanMarks(events, sampleNames(m_setup), 0, m_start);
    FillTable(CheckRows(m_setup, m_detections, events));
    DrawPicture();
}

void TCheckDialog::FillTable(const QList<TCheckRow> &rows)
{
    m_rows = rows;
    const bool planned = m_plan.has_value();
    // clear() removes both items and headers, so the column count and the headers are set again on
    // each fill. A fourth column appears only once a plan has loaded.
    m_table->clear();
    m_table->setColumnCount(planned ? 4 : 3);
    QStringList headers{Msg::TimeColumn(), Msg::SampleColumn(), Msg::SignalsColumn()};
    if (planned)
        headers.append(Msg::PlanColumn());
    m_table->setHorizontalHeaderLabels(headers);
    m_table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const TCheckRow &row = rows[r];
        m_table->setItem(r, 0, new QTableWidgetItem(row.Time));
        m_table->setItem(r, 1, new QTableWidgetItem(row.Sample));
        m_table->setItem(r, 2, new QTableWidgetItem(row.Signals));
        if (!planned)
            continue;
        auto *status = new QTableWidgetItem(row.Plan);
        // The picture's colours on the picture's background, whatever the desktop's theme:
        // the contrast they were chosen for holds.
        if (row.Status) {
            status->setForeground(CueStatusColour(*row.Status));
            status->setBackground(TimelineBackground());
        }
        m_table->setItem(r, 3, status);
    }
    m_table->resizeColumnsToContents();
    // ShowRows runs after every fill because new rows start out visible, and bursts must be hidden
    // again.
    ShowRows();
}

void TCheckDialog::ShowRows()
{
    // m_showBursts exists only when there were bursts. Without it no row is flagged, so nothing is
    // hidden.
    const bool shown = m_showBursts && m_showBursts->isChecked();
    for (int r = 0; r < m_rows.size(); ++r)
        m_table->setRowHidden(r, m_rows[r].Burst && !shown);
}

void TCheckDialog::DrawPicture()
{
    // Nothing is drawn until ShowPicture has set a width.
    if (m_pictureWidth <= 0)
        return;
    m_picture->setPixmap(QPixmap::fromImage(TimelineImage(m_timeline, m_pictureWidth)));
    m_picture->resize(m_picture->sizeHint());
}

void TCheckDialog::ShowPicture(int width)
{
    // The width stays between PictureWidth and TimelineMaxWidth, or is exactly PictureWidth when
    // the maximum is smaller. An unchanged width returns before anything is redrawn.
    width = std::clamp(width, PictureWidth, std::max(PictureWidth, TimelineMaxWidth));
    if (width == m_pictureWidth)
        return;
    // The time in the middle of the view stays there.
    QScrollBar *bar = m_scroll->horizontalScrollBar();
    // middle is the fraction of the picture at the centre of the view. With a 1000-pixel picture,
    // scroll value 200 and page 400, it is 0.4; after zooming to 2000 pixels the scroll value
    // becomes 0.4·2000−200 = 600, so that time stays centred. With no earlier width it is 0.
    const double middle = m_pictureWidth > 0
                              ? (bar->value() + bar->pageStep() / 2.0) / std::max(1, m_pictureWidth)
                              : 0.0;
    m_pictureWidth = width;
    m_picture->setPixmap(QPixmap::fromImage(TimelineImage(m_timeline, width)));
    m_picture->resize(m_picture->sizeHint());
    bar->setValue(int(middle * width - bar->pageStep() / 2.0));
}

int TCheckDialog::PictureShownWidth() const
{
    return m_pictureWidth;
}

void TCheckDialog::SavePicture()
{
    QFileDialog dialog(this, Msg::PictureDialogTitle());
    dialog.setObjectName(QStringLiteral("PictureDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({Msg::PngFilter(), Msg::SvgFilter()});
    // png is the default suffix to match the first filter. Choosing the SVG filter switches it
    // below, so a name typed without an extension gets the chosen format.
    dialog.setDefaultSuffix(QStringLiteral("png"));
    // RECORDING.png beside the recording: the picture belongs to it.
    dialog.selectFile(ProposedPictureName(m_recording));
    // The lambda captures the dialog by reference, and the dialog is its context object, so the
    // connection ends with the dialog when this function returns.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        dialog.setDefaultSuffix(filter == Msg::SvgFilter() ? QStringLiteral("svg")
                                                           : QStringLiteral("png"));
    });
    const std::optional<QString> fileName = m_prompts.ExecuteFileDialog(dialog);
    if (!fileName)
        return;
    // SaveTimelinePicture returns an error text on failure and nothing on success; a failure is
    // reported together with the file name.
    if (const std::optional<QString> error = SaveTimelinePicture(m_timeline, *fileName))
        m_prompts.ShowMessage(TMessageKind::Error, Msg::ErrorCaption(),
                              Msg::WithReason(Msg::NotCreated(*fileName), *error));
}

QString ProposedPictureName(const QString &recording)
{
    const QFileInfo info(recording);
    // completeBaseName keeps everything but the last suffix, so /rec/day.1.wav gives
    // /rec/day.1.png.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".png"));
}
