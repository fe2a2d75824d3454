// The parameter dialog of a declared operation, made from its declaration: one row per
// parameter (a spin box for a number, a check box for a switch, a list for a choice, two spin
// boxes for a size, a list of the open documents for another image, a text for a kernel or
// spectrum areas), each with the declared range, default and help. The selection stands for a
// rectangle, so `rect` gets no row. The values given last are offered again within a run.
#pragma once

#include "Operation.h"

#include <QDialog>

#include <functional>
#include <map>
#include <vector>

class QWidget;

namespace vireo {

class TOperationDialog : public QDialog {
    Q_OBJECT
public:
    // `documents`: the captions of the open documents, for a parameter that takes another image;
    // `imageSize`: the active image's width and height, the first offer of a size.
    TOperationDialog(const ops::Operation& op, const QString& title, const QStringList& documents, QSize imageSize,
                     QWidget* parent = nullptr);

    // Whether the operation asks anything: without parameters (but `rect`) there is no dialog.
    [[nodiscard]] static bool HasRows(const ops::Operation& op);

    // The values as arguments; a parameter that takes another image gets the position of the
    // chosen document in `documents`, read with DocumentIndex. Throws ops::ArgumentError for a
    // text that is not a kernel or spectrum areas.
    [[nodiscard]] ops::Arguments Values() const;
    [[nodiscard]] int DocumentIndex(std::string_view key) const;

    void accept() override;

private:
    const ops::Operation& op_;
    std::map<std::string, std::function<void(ops::Arguments&)>, std::less<>> readers_;
    std::map<std::string, std::function<int()>, std::less<>> documentReaders_;
    std::vector<std::function<void()>> remember_;
};

} // namespace vireo
