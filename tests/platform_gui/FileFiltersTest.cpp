// The file types of the dialogs: Qt's name filters from the description|pattern texts, the
// extension a chosen type adds, and the dialogs' lists against the format table.
#include "FileFilters.h"

#include <QTest>

using namespace vireo;

class FileFiltersTest : public QObject {
    Q_OBJECT
private slots:
    void nameFiltersAndTheirExtension_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("nameFilters");
        QTest::addColumn<QString>("extension");  // of the last name filter
        QTest::newRow("one pattern") << "Windows Bitmap|*.bmp" << QStringList{"Windows Bitmap (*.bmp)"} << "bmp";
        QTest::newRow("several patterns: the last one's extension")
            << "JPEG Bitmap (JPG;JPEG)|*.jpg;*.jpeg" << QStringList{"JPEG Bitmap (JPG;JPEG) (*.jpg *.jpeg)"}
            << "jpeg";
        QTest::newRow("pairs in order, a dangling description left out")
            << "A|*.a|B|*.b2|C" << QStringList{"A (*.a)", "B (*.b2)"} << "b2";
        QTest::newRow("no pattern with an extension") << "All Files|*" << QStringList{"All Files (*)"} << "";
    }
    void nameFiltersAndTheirExtension()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, nameFilters);
        QFETCH(QString, extension);
        QCOMPARE(QtNameFilters(text), nameFilters);
        QCOMPARE(ExtensionOf(nameFilters.last()), extension);
    }

    // Each pattern of the dialogs names a format of the table, which can read it (open list)
    // or write it (save list), except the two types the open dialog lists but no coder serves.
    void dialogListsFollowTheFormatTable()
    {
        const auto check = [](const std::vector<ImageFile::DialogFilter>& filters, bool save) {
            for (const ImageFile::DialogFilter& f : filters)
                for (const QString& pattern : QString::fromUtf8(f.patterns).split(QLatin1Char(';'))) {
                    const std::string ext = pattern.mid(1).toStdString();
                    const ImageFormat* format = ImageFile::FormatForExtension(ext);
                    QVERIFY2(format, pattern.toUtf8().constData());
                    if (save)
                        QVERIFY2(format->canWrite, pattern.toUtf8().constData());
                    else if (ext != ".emf" && ext != ".avi")
                        QVERIFY2(format->canRead, pattern.toUtf8().constData());
                }
        };
        check(ImageFile::OpenDialogFilters(), false);
        check(ImageFile::SaveDialogFilters(), true);
        QCOMPARE(ImageFile::OpenDialogFilters().size(), std::size_t(14));
        QCOMPARE(ImageFile::SaveDialogFilters().size(), std::size_t(13));
    }
};

QTEST_MAIN(FileFiltersTest)
#include "FileFiltersTest.moc"
