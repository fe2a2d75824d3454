// The About box: program, version, makers and author, with links to the web page and to
// a new e-mail to the author.
#pragma once

#include <QDialog>
#include <QUrl>

class QLabel;
class QPushButton;

namespace vireo {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* parent = nullptr);

    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* mailtoL;
    QPushButton* OKButton;

    static const QUrl WebPage;
    static const QUrl AuthorMail;

public slots:
    void ProgramIconClick();
    void mailtoLClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

} // namespace vireo
