// The operation runner: how a command runs (its errors in a box, the silent abort ignored),
// and how long work runs on a document with the progress bar, Escape and the Stop button.
#include "Main.h"

#include "AbortRequest.h"
#include "Childwin.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

namespace vireo {

void TMainForm::SetCommand(QAction* action, std::function<void()> command)
{
    action->setProperty("HasCommand", true);
    // Any earlier triggered connection from this action to the main window is dropped first, so
    // setting a command again replaces it instead of running both. The property lets HasCommand
    // tell which actions have a command.
    disconnect(action, &QAction::triggered, this, nullptr);
    connect(action, &QAction::triggered, this, [this, command = std::move(command)] { RunCommand(command); });
}

bool TMainForm::HasCommand(const QAction* action) { return action->property("HasCommand").toBool(); }

void TMainForm::RunCommand(const std::function<void()>& command)
{
    try {
        // EAbort, the silent abort, ends the command with no message and no progress reset; other
        // errors empty the progress bar and show their text in a box.
        command();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        ProgressBar1->setValue(0);
        QMessageBox::critical(this, QStringLiteral("Vireo Lab"), QString::fromStdString(e.what()));
    } catch (...) {
        ProgressBar1->setValue(0);
        QMessageBox::critical(this, QStringLiteral("Vireo Lab"), QStringLiteral("An unexpected error occurred."));
    }
}

void TMainForm::RunOperation(TMDIChild& document, const std::function<void()>& operation)
{
    // The returned guard ends the operation when it goes out of scope, whether the operation
    // returns or throws.
    const auto done = BeginOperation(document);
    operation();
}

void TMainForm::RunInBackground(TMDIChild& document, const std::function<void()>& work,
                                const std::function<int()>& percent, const std::function<void()>& requestStop)
{
    const auto done = BeginOperation(document);
    std::exception_ptr failure;
    // The worker writes the flag and the exception; the GUI thread reads the exception only after
    // join, which orders the accesses.
    std::atomic<bool> finished = false;
    QEventLoop loop;
    QTimer poll;
    bool stopPassedOn = false;
    // Runs every 40 ms on the GUI thread. A Stop is passed to requestStop at most once, the loop
    // quits once the worker has finished, and otherwise the bar shows percent() clamped to 0..100.
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (stopRequested_ && !stopPassedOn) {
            stopPassedOn = true;
            requestStop();
        }
        if (finished.load())
            loop.quit();
        else
            ProgressBar1->setValue(std::clamp(percent(), 0, 100));
    });
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        finished.store(true);
    });
    poll.start(40);
    // The nested loop keeps the window responsive, so Escape, Stop and even a close are handled
    // while the work runs.
    loop.exec();
    // The worker is joined before the locals it uses by reference go away.
    worker.join();
    // A failure in the work is thrown again here on the GUI thread, where RunCommand reports it.
    if (failure)
        std::rethrow_exception(failure);
}

std::shared_ptr<void> TMainForm::BeginOperation(TMDIChild& document)
{
    // The focused widget and the document are held through QPointer, because either may be
    // destroyed before the operation ends.
    QPointer<QWidget> focus = QApplication::focusWidget();
    QPointer<TMDIChild> doc(&document);
    ++runningOperations_;
    runningDocument_ = doc;
    stopRequested_ = false;
    document.OperationRunning = true;
    UpdateMenuItems();
    // The document takes the focus so that its key handlers see Escape.
    document.setFocus(Qt::OtherFocusReason);
    progressClock_.start();
    StopButton->setEnabled(true);
    StopButton->show();
    // The application-wide filter lets eventFilter see Escape in any window.
    qApp->installEventFilter(this);
    // A shared_ptr with a null pointer still calls its deleter, so dropping the last copy runs
    // this cleanup once, on a normal return or during unwinding.
    return std::shared_ptr<void>(nullptr, [this, doc, focus](void*) {
        qApp->removeEventFilter(this);
        --runningOperations_;
        runningDocument_ = nullptr;
        stopRequested_ = false;
        StopButton->hide();
        progressClock_.invalidate();
        ProgressBar1->setValue(0);
        if (doc)
            doc->OperationRunning = false;
        UpdateMenuItems();
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
        // A close asked for while the operation ran comes now, with its usual questions.
        if (doc && doc->CloseAfterStop) {
            doc->CloseAfterStop = false;
            // The close is deferred to the event loop, so it happens after the operation has fully
            // returned; with doc as context, the call is dropped if the window is gone.
            QTimer::singleShot(0, doc, [doc] {
                if (doc && doc->SubWindow())
                    doc->SubWindow()->close();
            });
        }
        // A pending close of the main window follows in the same way, and clearing the flag makes
        // it happen once.
        if (std::exchange(closeAfterStop_, false))
            QTimer::singleShot(0, this, &QWidget::close);
    });
}

void TMainForm::RequestStop()
{
    if (!OperationRunning())
        return;
    stopRequested_ = true;
    StopButton->setEnabled(false);
    // The engine's Escape flag is raised as well, for work that runs through the colour engine
    // rather than through RunInBackground.
    if (runningDocument_)
        runningDocument_->ImageEnProc1->EscFlag = true;
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // While an operation runs, Escape stops it wherever the focus is, except in a dialog
    // that waits for an answer (it closes that dialog as usual).
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        OperationRunning() && !QApplication::activeModalWidget()) {
        RequestStop();
        // The Escape is consumed, so it does not also reach the focused widget.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// "42 %", and once the work has run a moment, the time it will still take at its pace so far.
QString TMainForm::ProgressLabel(int percent, qint64 elapsedMs)
{
    QString text = QStringLiteral("%1 %").arg(percent);
    // There is no estimate at 0 % or 100 %, nor during the first second.
    if (percent <= 0 || percent >= 100 || elapsedMs < 1000)
        return text;
    // The remaining milliseconds, rounded up to whole seconds. At 25 % after 10000 ms this gives
    // 10000 * 75 / 25 = 30000 ms, so 30 s. At 10 % after 20000 ms it gives 180 s, shown as "3 min
    // 0 s".
    const qint64 left = (elapsedMs * (100 - percent) / percent + 999) / 1000;
    const QString time = left < 60 ? QStringLiteral("%1 s").arg(left)
                                   : QStringLiteral("%1 min %2 s").arg(left / 60).arg(left % 60);
    return text + QStringLiteral(", about ") + time + QStringLiteral(" left");
}

void TMainForm::ShowProgress(int percent)
{
    if (percent <= 0) {
        ProgressText->clear();
        return;
    }
    // Without a running clock the elapsed time counts as 0, so only the percentage shows.
    ProgressText->setText(ProgressLabel(percent, progressClock_.isValid() ? progressClock_.elapsed() : 0));
}

bool TMainForm::AskStopAndClose(const QString& what)
{
    // No is the default button, so Enter keeps the operation running.
    return QMessageBox::question(this, QStringLiteral("Confirm"),
                                 QStringLiteral("An image operation is still running. Stop it and close %1?").arg(what),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

} // namespace vireo
