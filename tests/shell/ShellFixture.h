// What the workbench tests share: a main window on the offscreen platform, a private folder
// per test, and helpers that answer the modal boxes and dialogs a command opens.
#pragma once

#include "Childwin.h"
#include "Main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace vireo::testing {

// Waits for the next modal window of type T (up to five seconds) and hands it to `act`,
// from inside the modal loop that shows it.
template <class T>
void WhenModal(std::function<void(T*)> act, QString* seen = nullptr)
{
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act, seen] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            timer->stop();
            timer->deleteLater();
            delete clock;
            if constexpr (std::is_same_v<T, QMessageBox>)
                if (seen)
                    *seen = w->text();
            act(w);
        } else if (clock->elapsed() > 5000) {
            timer->stop();
            timer->deleteLater();
            delete clock;
        }
    });
    timer->start();
}

inline void AnswerMessageBox(QMessageBox::StandardButton button, QString* text = nullptr)
{
    WhenModal<QMessageBox>([button](QMessageBox* box) { box->button(button)->click(); }, text);
}

// The fixture images of the repository.
inline QString DataFile(const char* name) { return QStringLiteral(VIREO_TEST_DATA "/") + QLatin1String(name); }

struct Workbench {
    Workbench()
    {
        QDir::setCurrent(folder.path());
        main = std::make_unique<TMainForm>();
        main->resize(1200, 900);
        main->show();
        main->activateWindow();
        QTest::qWaitForWindowActive(main.get());
    }
    ~Workbench()
    {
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

    QTemporaryDir folder;
    std::unique_ptr<TMainForm> main;
};

} // namespace vireo::testing
