// SPDX-License-Identifier: MIT
#include "PlainWindow.h"

#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>

// Every control is parented to `window`, directly or through panel1, so Qt's parent ownership
// deletes them with the window; nothing is returned, kept or connected to a slot.
void BuildPlainWindow(QWidget &window)
{
    window.resize(565, 328);
    // The 11-pixel font is set on the window before any child exists, so every control below
    // inherits it through Qt's font propagation.
    QFont font = window.font();
    font.setPixelSize(11);
    window.setFont(font);

    auto *panel1 = new QFrame(&window);
    panel1->setGeometry(0, 0, 565, 328);
    panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    auto *phase = new QGroupBox(QStringLiteral("Фазность сигнала"), panel1);
    phase->setGeometry(7, 5, 181, 73);
    auto *inPhase = new QRadioButton(QStringLiteral("Синфазный (слышен в моно)"), phase);
    inPhase->setGeometry(8, 18, 168, 17);
    // The two radio buttons share the group box as parent, which makes them auto-exclusive, so
    // checking one unchecks the other.
    inPhase->setChecked(true);
    auto *antiPhase = new QRadioButton(QStringLiteral("Противофазный"), phase);
    antiPhase->setGeometry(8, 42, 168, 17);

    auto *spread = new QGroupBox(QStringLiteral("Разброс частот"), panel1);
    spread->setGeometry(192, 8, 165, 73);
    auto *slider = new QSlider(Qt::Horizontal, spread);
    slider->setGeometry(8, 16, 150, 33);
    // The range 0 to 6 gives seven tick positions; the "30 Hz" label below is fixed text and does
    // not follow the slider.
    slider->setRange(0, 6);
    slider->setValue(2);
    slider->setTickPosition(QSlider::TicksBelow);
    auto *spreadLabel = new QLabel(QStringLiteral("30 Hz"), spread);
    spreadLabel->move(64, 48);
    spreadLabel->adjustSize();

    auto *lengths = new QGroupBox(QStringLiteral("Длина команд и интервал"), panel1);
    lengths->setGeometry(360, 7, 201, 73);
    const struct {
        const char16_t *caption;
        int top;
    } rows[] = {{u"Длина импульса (мс)", 20}, {u"Интервал/тишина (мс)", 45}};
    for (const auto &row : rows) {
        auto *label = new QLabel(QString::fromUtf16(row.caption), lengths);
        label->move(8, row.top + 4);
        label->adjustSize();
        auto *spin = new QSpinBox(lengths);
        spin->setGeometry(134, row.top, 57, 21);
        spin->setRange(20, 200);
        spin->setValue(40);
    }

    auto *grid = new QTableWidget(11, 2, panel1);
    grid->setGeometry(8, 88, 548, 193);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column widths add up to 541 and the 11 rows of 17 pixels to 187, both inside the 548 by
    // 193 table, so no scrolling is needed.
    grid->setColumnWidth(0, 242);
    grid->setColumnWidth(1, 299);
    for (int row = 0; row < 11; ++row)
        grid->setRowHeight(row, 17);
    grid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Название образца распознавания")));
    grid->setItem(0, 1, new QTableWidgetItem(QStringLiteral("Последовательность команд (кодов)")));

    auto *panel2 = new QFrame(panel1);
    panel2->setGeometry(132, 290, 302, 32);
    panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    auto *backdrop = new QWidget(panel2);
    // The backdrop and the button fill the sunken frame inside its 1-pixel border (302 minus 2 by
    // 32 minus 2); the button, created later, stacks on top.
    backdrop->setGeometry(1, 1, 300, 30);
    auto *button = new QToolButton(panel2);
    button->setGeometry(1, 1, 300, 30);
    button->setText(QStringLiteral("Сгенерировать файл DSF"));
    // A solid 16 by 16 pixmap is drawn in memory, so no image file is read.
    QPixmap glyph(16, 16);
    glyph.fill(Qt::blue);
    button->setIcon(QIcon(glyph));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setAutoRaise(true);

    // Two line editors are built at x 40 and 264 and left hidden, so they are created but never
    // painted.
    for (int left : {40, 264}) {
        auto *editor = new QLineEdit(panel1);
        editor->setGeometry(left, 120, 121, 18);
        editor->setVisible(false);
    }
}
