// What the workbench tests share: a main window on the offscreen platform, a private folder
// per test, and helpers that answer the modal boxes and dialogs a command opens.
#pragma once

#include "Childwin.h"
#include "Main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QMessageBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace vireo::testing {

// Timers waiting for modal windows; a test's fixture removes those still waiting.
inline QObject& PendingAnswers()
{
    static QObject pending;
    return pending;
}

// Waits for the next modal window of type T (up to five seconds) and hands it to `act`,
// from inside the modal loop that shows it.
template <class T>
void WhenModal(std::function<void(T*)> act)
{
    auto* timer = new QTimer(&PendingAnswers());
    const QDeadlineTimer deadline(5000);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, act] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(w);
        } else if (deadline.hasExpired()) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Answers the next message boxes in turn, collecting their texts.
inline void AnswerMessageBoxes(QList<QMessageBox::StandardButton> buttons, QStringList* texts)
{
    if (buttons.isEmpty())
        return;
    WhenModal<QMessageBox>([buttons, texts](QMessageBox* box) mutable {
        if (texts)
            *texts << box->text();
        const QMessageBox::StandardButton button = buttons.takeFirst();
        AnswerMessageBoxes(buttons, texts);
        box->button(button)->click();
    });
}

inline void AnswerMessageBox(QMessageBox::StandardButton button, QString* text = nullptr)
{
    WhenModal<QMessageBox>([button, text](QMessageBox* box) {
        if (text)
            *text = box->text();
        box->button(button)->click();
    });
}

// Types a name into a file dialog's name box, as a user does, and confirms. A dialog that
// stays open (it refused the name) is closed so that the test fails instead of waiting.
inline void TypeFileNameAndAccept(QFileDialog* dialog, const QString& name)
{
    dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
    static_cast<QDialog*>(dialog)->accept();
    if (dialog->isVisible()) {
        dialog->reject();
        QFAIL(qPrintable(QStringLiteral("the file dialog did not take \"%1\"").arg(name)));
    }
}

// The fixture images of the repository.
inline QString DataFile(const char* name) { return QStringLiteral(VIREO_TEST_DATA "/") + QLatin1String(name); }

// The settings the program keeps between runs, in a folder of the test's own; emptied when
// it goes, so that no test sees what another one left.
struct TemporarySettings {
    TemporarySettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
        QSettings().clear();
    }
    ~TemporarySettings() { QSettings().clear(); }
    QTemporaryDir folder;
};

struct Workbench {
    Workbench()
    {
        QDir::setCurrent(folder.path());
        // What the workbench keeps between runs goes to a folder of this test, never the user's.
        for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope, settingsFolder.path());
        Start();
    }
    // Closes the main window without questions and starts it again, as after a restart.
    void Restart()
    {
        for (TMDIChild* c : main->Children())
            c->MarkCloseAnswered();
        main.reset();
        Start();
    }
    void Start()
    {
        main = std::make_unique<TMainForm>();
        main->resize(1200, 900);
        main->show();
        main->activateWindow();
        // Offscreen windows may never become active; the tests that need focus wait for it themselves.
        (void)QTest::qWaitForWindowActive(main.get());
    }
    ~Workbench()
    {
        qDeleteAll(PendingAnswers().children());
        for (TMDIChild* c : main->Children())
            c->MarkCloseAnswered();
        main->MDIClient->closeAllSubWindows();
        QApplication::processEvents();
    }
    TMDIChild* New()
    {
        main->FileNew1->trigger();
        return main->ActiveChild();
    }
    TMDIChild* Open(const QString& file)
    {
        main->OpenDocumentWindow(file, false);
        return main->ActiveChild();
    }
    void Close(TMDIChild* doc)
    {
        doc->SubWindow()->close();
        QApplication::processEvents();
    }
    QString Path(const QString& name) const { return folder.filePath(name); }

    TemporarySettings settings;
    QTemporaryDir folder;
    QTemporaryDir settingsFolder;
    std::unique_ptr<TMainForm> main;
};

} // namespace vireo::testing
