// The two dialogs that stand in for a scanner driver's own windows: the list of sources that
// "Select Scanner" shows, and the scanner's settings built from the options its driver
// describes (every option, grouped as the driver groups them), shown before a scan when
// "Scanner dialog visible" is checked.
#pragma once

#include "Scanner.h"

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;
class QTabWidget;
class QLabel;

namespace vireo {

class TSelectSourceDialog : public QDialog {
    Q_OBJECT
public:
    TSelectSourceDialog(const std::vector<ScannerSource>& sources, int selected, QWidget* parent = nullptr);
    QListWidget* SourceList;
    // The chosen position, -1 for none.
    [[nodiscard]] int Selected() const;
};

class TScanOptionsDialog : public QDialog {
    Q_OBJECT
public:
    TScanOptionsDialog(ScannerAccess& scanner, std::string device, QWidget* parent = nullptr);
    QTabWidget* Groups;
    QLabel* Message;  // the driver's refusal of the last change, if any

    // The controls, rebuilt from the driver's options after every change (one change can
    // switch others on or off, or change their ranges).
    void Rebuild(const std::vector<ScanOption>& options);
    // Sets one option and shows what the driver made of it.
    void Change(int index, const std::vector<double>& value, const std::string& text);

private:
    QWidget* Editor(const ScanOption& o, QWidget* parent);

    ScannerAccess& scanner_;
    std::string device_;
};

} // namespace vireo
