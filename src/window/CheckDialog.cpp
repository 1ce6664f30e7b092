// SPDX-License-Identifier: MIT
#include "CheckDialog.h"

#include "FormPrompts.h"
#include "Messages.h"
#include "ScanMessages.h"
#include "TimelinePicture.h"
#include "WindowMessages.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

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
    : QDialog(parent), m_prompts(prompts), m_timeline(check.Timeline)
{
    setObjectName(QStringLiteral("CheckDialog"));
    setWindowTitle(Msg::CheckResultTitle(QFileInfo(fileName).fileName()));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Msg::DetectionsFound(int(check.Detections.size())), this));
    layout->addWidget(detectionTable(setup, check.Detections, this), 1);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Timeline"));
    picture->setPixmap(QPixmap::fromImage(TimelineImage(m_timeline, PictureWidth)));
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(picture);
    scroll->setMinimumHeight(std::min(picture->sizeHint().height() + 24, 420));
    layout->addWidget(scroll, 2);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *save = buttons->addButton(Msg::SavePictureButton(), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("SavePicture"));
    QPushButton *close = buttons->addButton(Msg::CloseButton(), QDialogButtonBox::RejectRole);
    close->setDefault(true);
    connect(save, &QPushButton::clicked, this, &TCheckDialog::SavePicture);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(PictureWidth + 40, 640);
}

void TCheckDialog::SavePicture()
{
    QFileDialog dialog(this, Msg::PictureDialogTitle());
    dialog.setObjectName(QStringLiteral("PictureDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters({Msg::PngFilter(), Msg::SvgFilter()});
    dialog.setDefaultSuffix(QStringLiteral("png"));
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
