// Document windows where they can be used: placement inside the workspace (a large image
// fitted), Cascade at usable sizes, a workspace that scrolls; and the synchronised views:
// zoom and scroll followed by every document, the read-out of one position in all of them.
#include "ShellFixture.h"

#include "ImageFile.h"
#include "Readout.h"

#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSettings>

using namespace vireo;
using namespace vireo::testing;

namespace {

// An image whose every pixel differs from its neighbours, so that positions can be told apart.
Bitmap Pattern(int w, int h, int seed = 0)
{
    Bitmap b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixel(x, y, MakeRGB((x * 7 + seed) % 256, (y * 11 + seed) % 256, (x + y + seed) % 256));
    return b;
}

QRect Workspace(const TMainForm& main) { return main.MDIClient->viewport()->rect(); }

void MoveMouse(ImageView* view, QPointF client)
{
    QMouseEvent move(QEvent::MouseMove, client, view->viewport()->mapToGlobal(client), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
}

} // namespace

class ViewsTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<Workbench> wb;

    TMDIChild* OpenImage(const QString& name, const Bitmap& image)
    {
        ImageFile::Save(image, wb->Path(name).toStdString());
        return wb->Open(wb->Path(name));
    }
    void Synchronise(bool on)
    {
        if (wb->main->WindowSynchronise1->isChecked() != on)
            wb->main->WindowSynchronise1->trigger();
        QCOMPARE(wb->main->ViewsSynchronised(), on);
    }

private slots:
    void init() { wb = std::make_unique<Workbench>(); }
    void cleanup() { wb.reset(); }

    void documentsArePlacedInsideTheWorkspace_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("fitted");
        QTest::newRow("small image at 100 %") << QSize(320, 200) << false;
        QTest::newRow("wide image fitted") << QSize(3000, 400) << true;
        QTest::newRow("tall image fitted") << QSize(500, 2400) << true;
        QTest::newRow("large image fitted") << QSize(2600, 2000) << true;
    }
    void documentsArePlacedInsideTheWorkspace()
    {
        QFETCH(QSize, size);
        QFETCH(bool, fitted);
        // A few documents first, so that the new one is not simply placed at the top-left.
        for (int i = 0; i < 4; ++i)
            wb->New();
        TMDIChild* doc = OpenImage(QStringLiteral("image.png"), Pattern(size.width(), size.height()));
        const QRect area = Workspace(*wb->main);
        QVERIFY2(area.contains(doc->SubWindow()->geometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(doc->SubWindow()->x()).arg(doc->SubWindow()->y())
                                .arg(doc->SubWindow()->width()).arg(doc->SubWindow()->height())));
        ImageView* view = doc->ImageEnView1;
        // The whole image is seen, without scrolling.
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);
        const ViewTransform& t = view->Transform();
        if (!fitted) {
            QCOMPARE(view->Zoom(), 100.0);
            QCOMPARE(QSize(t.ViewportWidth(), t.ViewportHeight()), size);
        } else {
            QVERIFY(view->Zoom() < 100.0);
            // Fitted: the image fills the view along one side and the window is no larger than
            // the image needs.
            QVERIFY(t.ViewportWidth() - t.ZoomedWidth() <= 2 && t.ViewportHeight() - t.ZoomedHeight() <= 2);
            QVERIFY(t.ViewportWidth() + 40 >= area.width() || t.ViewportHeight() + 60 >= area.height());
        }
        // Every other document stays inside too.
        for (TMDIChild* other : wb->main->Children())
            QVERIFY(area.contains(other->SubWindow()->geometry()));
    }

    void cascadeKeepsUsableSizesAndScrollingShowsTheRest()
    {
        for (int i = 0; i < 12; ++i)
            wb->New();
        TMDIChild* active = wb->main->Children().at(4);
        wb->main->MDIClient->setActiveSubWindow(active->SubWindow());
        wb->main->WindowCascade1->trigger();
        const QRect area = Workspace(*wb->main);
        QSet<int> tops;
        for (TMDIChild* doc : wb->main->Children()) {
            const QRect g = doc->SubWindow()->geometry();
            QVERIFY(area.contains(g));
            QVERIFY2(g.height() * 3 >= area.height() * 2 && g.width() * 3 >= area.width() * 2,
                     qPrintable(QStringLiteral("%1x%2").arg(g.width()).arg(g.height())));
            tops << g.top();
        }
        QVERIFY(tops.size() > 1);  // title bars stepped, not stacked
        QCOMPARE(wb->main->MDIClient->subWindowList(QMdiArea::StackingOrder).last(), active->SubWindow());
        QCOMPARE(wb->main->ActiveChild(), active);

        // A window moved half out of the workspace can be scrolled to.
        QCOMPARE(wb->main->MDIClient->horizontalScrollBar()->maximum(), 0);
        active->SubWindow()->move(area.width() - 100, 0);
        QTRY_VERIFY(wb->main->MDIClient->horizontalScrollBar()->maximum() > 0);
    }

    void synchronisedViewsFollowZoomAndScroll()
    {
        TMDIChild* a = OpenImage(QStringLiteral("a.png"), Pattern(600, 500));
        TMDIChild* b = OpenImage(QStringLiteral("b.png"), Pattern(600, 500, 3));
        wb->main->WindowTileVertical1->trigger();
        wb->main->MDIClient->setActiveSubWindow(a->SubWindow());
        a->ImageEnView1->SetZoom(200);
        QCOMPARE(b->ImageEnView1->Zoom(), 100.0);  // not synchronised yet

        // Switching on brings the others to the active document's view.
        Synchronise(true);
        QCOMPARE(b->ImageEnView1->Zoom(), 200.0);
        a->ImageEnView1->SetZoom(400);
        QCOMPARE(b->ImageEnView1->Zoom(), 400.0);
        a->ImageEnView1->horizontalScrollBar()->setValue(700);
        a->ImageEnView1->verticalScrollBar()->setValue(500);
        QCOMPARE(b->ImageEnView1->XScr2Bmp(0), a->ImageEnView1->XScr2Bmp(0));
        QCOMPARE(b->ImageEnView1->YScr2Bmp(0), a->ImageEnView1->YScr2Bmp(0));
        QCOMPARE(b->ImageEnView1->XScr2Bmp(0), 175);

        // Either window leads; the zoom controls keep showing the active document.
        QTest::keyClick(b->ImageEnView1, Qt::Key_Plus, Qt::KeypadModifier);
        QCOMPARE(b->ImageEnView1->Zoom(), 500.0);
        QCOMPARE(a->ImageEnView1->Zoom(), 500.0);
        QCOMPARE(wb->main->ComboBox1->currentText(), QStringLiteral("500"));
        b->ImageEnView1->verticalScrollBar()->setValue(900);
        QCOMPARE(a->ImageEnView1->Transform().OffsetY(), 900);

        // A document opened meanwhile, even one fitted to the workspace, joins them instead of
        // leading them.
        TMDIChild* c = OpenImage(QStringLiteral("c.png"), Pattern(1400, 1100));
        QCOMPARE(c->ImageEnView1->Zoom(), 500.0);
        QCOMPARE(a->ImageEnView1->Zoom(), 500.0);
        QCOMPARE(c->ImageEnView1->Transform().OffsetY(), 900);
        QCOMPARE(c->ImageEnView1->XScr2Bmp(0), a->ImageEnView1->XScr2Bmp(0));

        // The choice is kept for the next run.
        QVERIFY(QSettings().value(QStringLiteral("Window/SynchroniseViews")).toBool());
        {
            TMainForm next;
            QVERIFY(next.WindowSynchronise1->isChecked());
        }

        Synchronise(false);
        a->ImageEnView1->SetZoom(100);
        QCOMPARE(b->ImageEnView1->Zoom(), 500.0);
    }

    void ctrlTabWalksThroughEveryDocumentInOrder()
    {
        TMDIChild* docs[] = {wb->New(), wb->New(), wb->New(), wb->New()};
        wb->main->MDIClient->setActiveSubWindow(docs[1]->SubWindow());
        const auto press = [this](Qt::KeyboardModifiers modifiers) {
            QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : wb->main->ActiveChild();
            QTest::keyClick(focus, modifiers & Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, modifiers);
            return wb->main->ActiveChild();
        };
        // Forward from the second: third, fourth, then round to the first and on.
        QCOMPARE(press(Qt::ControlModifier), docs[2]);
        QCOMPARE(press(Qt::ControlModifier), docs[3]);
        QCOMPARE(press(Qt::ControlModifier), docs[0]);
        QCOMPARE(press(Qt::ControlModifier), docs[1]);
        // And back.
        QCOMPARE(press(Qt::ControlModifier | Qt::ShiftModifier), docs[0]);
        QCOMPARE(press(Qt::ControlModifier | Qt::ShiftModifier), docs[3]);
    }

    void readoutShowsThePositionInEverySynchronisedDocument()
    {
        TMDIChild* a = OpenImage(QStringLiteral("a.png"), Pattern(40, 30));
        TMDIChild* b = OpenImage(QStringLiteral("b.png"), Pattern(40, 30, 100));
        TMDIChild* small = OpenImage(QStringLiteral("small.png"), Pattern(10, 10));
        QVERIFY(!a->ReadoutBar->isVisibleTo(a));
        wb->main->WindowTileVertical1->trigger();
        wb->main->MDIClient->setActiveSubWindow(a->SubWindow());
        Synchronise(true);
        a->ImageEnView1->SetZoom(400);
        for (TMDIChild* doc : {a, b, small})
            QVERIFY(doc->ReadoutBar->isVisibleTo(doc));

        // The mouse over pixel (12, 7) of a.
        const ViewTransform& t = a->ImageEnView1->Transform();
        MoveMouse(a->ImageEnView1, QPointF(t.ImageToClientX(12.5), t.ImageToClientY(7.5)));
        const QString inA = ReadoutText({12, 7}, a->ImageEnView1->IEBitmap().Pixel(12, 7));
        QCOMPARE(wb->main->StatusText(0), inA);
        QCOMPARE(a->ReadoutBar->text(), inA);
        QCOMPARE(b->ReadoutBar->text(), ReadoutText({12, 7}, b->ImageEnView1->IEBitmap().Pixel(12, 7)));
        QVERIFY(a->ReadoutBar->text() != b->ReadoutBar->text());
        // Outside the smaller image only the position is shown.
        QCOMPARE(small->ReadoutBar->text(), QStringLiteral(" X,Y: (12, 7)     RGB:"));
        // The position is marked where the mouse is not.
        QVERIFY(!a->ImageEnView1->Marker());
        QCOMPARE(b->ImageEnView1->Marker(), std::optional<QPoint>(QPoint(12, 7)));

        Synchronise(false);
        QVERIFY(!b->ReadoutBar->isVisibleTo(b));
        QVERIFY(!b->ImageEnView1->Marker());
    }
};

QTEST_MAIN(ViewsTest)
#include "ViewsTest.moc"
