// The "Merge..." dialog: which open document to merge into the active one, and how much of it.
#pragma once

#include <QDialog>

#include <functional>

class QGroupBox;
class QListWidget;
class QPushButton;
class QSlider;

namespace vireo {

class TfMergeDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfMergeDialog(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;  // " &Source image "
    QListWidget* ListBox1;
    QGroupBox* GroupBox2;  // " &Merge 50% "
    QSlider* TrackBar1;    // P, the other image's share: 0 at the top, 100 at the bottom
    QPushButton* Button1;  // "Merge"
    QPushButton* Button2;

    // The captions of the open documents in the main window's order (the active one first);
    // the list shows the file-name part of each when the dialog opens, the second one (the
    // document used before the active one) selected, or the only one.
    std::function<QStringList()> DocumentCaptions;

public slots:
    void FormActivate();
    void TrackBar1Change();

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace vireo
