// vireo-lab: the workbench. Opens every file named on the command line as a document.
#include "Glyphs.h"
#include "ImageFile.h"
#include "Main.h"
#include "VireoVersion.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <cstdio>

int main(int argc, char** argv)
{
    vireo::ImageFile::Prepare();  // before any thread runs
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vireo Lab"));
    QApplication::setOrganizationName(QStringLiteral("Vireo Lab"));
    QApplication::setApplicationVersion(QString::fromLatin1(vireo::VireoVersion));
    QGuiApplication::setDesktopFileName(QStringLiteral("vireo-lab"));
    QApplication::setWindowIcon(vireo::Glyphs::ProgramIcon());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Vireo Lab, a workbench for research on filtering colour images."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("files"), QStringLiteral("Images to open."), QStringLiteral("[FILE...]"));
    // For automated checks: save a picture of the screen once the window is up, then quit.
    QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Save a screenshot to FILE and quit."),
                                  QStringLiteral("FILE"));
    screenshot.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(screenshot);
    parser.process(app);

    vireo::TMainForm mainForm;
    // Without a window manager a maximised window keeps its size; take the screen then.
    if (const QScreen* s = mainForm.screen())
        mainForm.setGeometry(s->availableGeometry());
    mainForm.showMaximized();
    mainForm.OpenCommandLineFiles(parser.positionalArguments());

    if (parser.isSet(screenshot)) {
        const QString target = parser.value(screenshot);
        QTimer::singleShot(1500, &mainForm, [&] {
            QPixmap shot;
            if (QScreen* s = mainForm.screen())
                shot = s->grabWindow(0);
            if (shot.isNull())
                shot = mainForm.grab();
            const bool ok = shot.save(target, "PNG");
            if (!ok)
                std::fprintf(stderr, "vireo-lab: cannot write the screenshot \"%s\"\n", qPrintable(target));
            QApplication::exit(ok ? 0 : 1);
        });
    }
    return QApplication::exec();
}
