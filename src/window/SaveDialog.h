#pragma once

#include <QFileDialog>

// The save dialog: Qt's own accepts a name in a folder that does not exist; this one refuses
// it with a note and stays open, like the system dialog with its path-must-exist option.
class TSaveDialog : public QFileDialog
{
    Q_OBJECT
public:
    explicit TSaveDialog(QWidget *parent = nullptr);

public Q_SLOTS:
    void accept() override;
};
