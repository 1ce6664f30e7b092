// SPDX-License-Identifier: MIT
#include "CheckDialog.h"

#include "FormPrompts.h"
#include "Messages.h"
#include "ScanMessages.h"
#include "TimelinePicture.h"
#include "WindowMessages.h"

#include <QCheckBox>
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
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int PictureWidth = 1000;

QTableWidget *detectionTable(const TDetectorSetup &setup, const QList<TDetection> &detections,
                             QWidget *parent)
{
    auto *table = new QTableWidget(int(detections.size()), 3, parent);
    table->setObjectName(QStringLiteral("Detections"));
    table->setHorizontalHeaderLabels(
        {Msg::TimeColumn(), Msg::SampleColumn(), Msg::SignalsColumn()});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    for (int row = 0; row < detections.size(); ++row) {
        const TDetection &detection = detections[row];
        QStringList signalNames;
        for (const TSignalKind kind : detection.Signals)
            signalNames.append(SignalName(kind));
        const QString label = DetectionLabel(setup, detection);
        table->setItem(row, 0, new QTableWidgetItem(DetectionTimeText(detection.StartStep)));
        table->setItem(
            row, 1, new QTableWidgetItem(detection.Sample >= 0 ? label : Msg::UnknownBurst(label)));
        table->setItem(row, 2, new QTableWidgetItem(signalNames.join(QStringLiteral(", "))));
    }
    table->resizeColumnsToContents();
    return table;
}

} // namespace

QString DetectionTimeText(std::int64_t step)
{
    const std::int64_t ms = step * DetectorStepMs;
    return QString::asprintf("%lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                             static_cast<long long>(ms / 60000 % 60),
                             static_cast<long long>(ms / 1000 % 60),
                             static_cast<long long>(ms % 1000));
}

TCheckDialog::TCheckDialog(QWidget *parent, TFormPrompts &prompts, const TDetectorSetup &setup,
                           const TRecordingCheck &check, const QString &fileName)
    : QDialog(parent), m_prompts(prompts), m_timeline(check.Timeline), m_recording(fileName)
{
    setObjectName(QStringLiteral("CheckDialog"));
    m_timeline.Title = TimelineTitle(fileName, QString());
    setWindowTitle(Msg::CheckResultTitle(QFileInfo(fileName).fileName()));
    auto *layout = new QVBoxLayout(this);
    const int bursts = int(std::count_if(check.Detections.begin(), check.Detections.end(),
                                         [](const TDetection &d) { return d.Sample < 0; }));
    auto *heading = new QLabel(Msg::DetectionsFound(int(check.Detections.size()) - bursts), this);
    heading->setObjectName(QStringLiteral("Heading"));
    layout->addWidget(heading);
    QTableWidget *table = detectionTable(setup, check.Detections, this);
    // Bursts that match no sample stay out of the way unless asked for, as in dsfscan.
    if (bursts > 0) {
        auto *burstLine = new QHBoxLayout;
        auto *burstCount = new QLabel(Msg::BurstsFound(bursts), this);
        burstCount->setObjectName(QStringLiteral("Bursts"));
        auto *showBursts = new QCheckBox(Msg::ShowBursts(), this);
        showBursts->setObjectName(QStringLiteral("ShowBursts"));
        burstLine->addWidget(burstCount);
        burstLine->addWidget(showBursts);
        burstLine->addStretch(1);
        layout->addLayout(burstLine);
        const auto showRows = [table, detections = check.Detections](bool shown) {
            for (int row = 0; row < detections.size(); ++row)
                table->setRowHidden(row, detections[row].Sample < 0 && !shown);
        };
        showRows(false);
        connect(showBursts, &QCheckBox::toggled, table, showRows);
    }
    layout->addWidget(table, 1);

    m_picture = new QLabel(this);
    m_picture->setObjectName(QStringLiteral("Timeline"));
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_picture);
    ShowPicture(PictureWidth);
    m_scroll->setMinimumHeight(std::min(m_picture->sizeHint().height() + 24, 420));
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
            ShowPicture(factor > 0 ? m_pictureWidth * factor : m_pictureWidth / -factor);
        });
    }
    QPushButton *save = buttons->addButton(Msg::SavePictureButton(), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("SavePicture"));
    QPushButton *again = buttons->addButton(Msg::CheckAgainButton(), QDialogButtonBox::ActionRole);
    again->setObjectName(QStringLiteral("CheckAgain"));
    again->setAutoDefault(false);
    connect(again, &QPushButton::clicked, this, [this] { done(CheckAgainResult); });
    QPushButton *close = buttons->addButton(Msg::CloseButton(), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(save, &QPushButton::clicked, this, &TCheckDialog::SavePicture);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(PictureWidth + 40, 640);
}

void TCheckDialog::ShowPicture(int width)
{
    width = std::clamp(width, PictureWidth, std::max(PictureWidth, TimelineMaxWidth));
    if (width == m_pictureWidth)
        return;
    // The time in the middle of the view stays there.
    QScrollBar *bar = m_scroll->horizontalScrollBar();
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
    dialog.setDefaultSuffix(QStringLiteral("png"));
    // RECORDING.png beside the recording: the picture belongs to it.
    dialog.selectFile(ProposedPictureName(m_recording));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
        dialog.setDefaultSuffix(filter == Msg::SvgFilter() ? QStringLiteral("svg")
                                                           : QStringLiteral("png"));
    });
    const std::optional<QString> fileName = m_prompts.ExecuteFileDialog(dialog);
    if (!fileName)
        return;
    if (const std::optional<QString> error = SaveTimelinePicture(m_timeline, *fileName))
        m_prompts.ShowMessage(TMessageKind::Error, Msg::ErrorCaption(),
                              Msg::WithReason(Msg::NotCreated(*fileName), *error));
}

QString ProposedPictureName(const QString &recording)
{
    const QFileInfo info(recording);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral(".png"));
}
