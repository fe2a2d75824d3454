/*
 * Tests UndoList, a history of images with captions that holds at most a set number of entries and
 * drops the oldest first. Add refuses any image smaller than 2 x 2 and reports that by returning
 * false. SetLimit trims an existing history, and TakeNewest pops the latest entry. Filled makes
 * uniform grey images whose level tells entries apart.
 */
#include "UndoList.h"

#include <QTest>

using namespace vireo;

namespace {
// A single grey level per image lets equality checks tell which entry survived.
Bitmap Filled(int w, int h, int value)
{
    Bitmap b(w, h);
    b.Fill(MakeRGB(value, value, value));
    return b;
}
} // namespace

class UndoListTest : public QObject {
    Q_OBJECT
private slots:
    void limitKeepsTheNewestEntries()
    {
        UndoList list;
        list.SetLimit(5);
        // Six additions against a limit of five evict "step 1", and the front of Entries is the
        // oldest kept.
        for (int i = 1; i <= 6; ++i)
            QVERIFY(list.Add(Filled(4, 4, i), "step " + std::to_string(i)));
        QCOMPARE(list.Count(), 5);
        QCOMPARE(list.Entries().front().caption, std::string("step 2"));
        QCOMPARE(list.NewestCaption(), std::string("step 6"));
        QVERIFY(list.Newest().image == Filled(4, 4, 6));
    }

    void defaultLimitIsOne()
    {
        // Without SetLimit the list keeps one entry, so the second Add replaces the first.
        UndoList list;
        QVERIFY(list.Add(Filled(3, 3, 1), "a"));
        QVERIFY(list.Add(Filled(3, 3, 2), "b"));
        QCOMPARE(list.Count(), 1);
        QCOMPARE(list.NewestCaption(), std::string("b"));
    }

    void tooSmallImagesAreNotRecorded_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<bool>("recorded");
        // An image with either side below 2 pixels is refused, including the empty 0 x 0 one.
        QTest::newRow("one column") << 1 << 5 << false;
        QTest::newRow("one row") << 5 << 1 << false;
        QTest::newRow("empty") << 0 << 0 << false;
        QTest::newRow("two by two is enough") << 2 << 2 << true;
    }
    void tooSmallImagesAreNotRecorded()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(bool, recorded);
        UndoList list;
        list.SetLimit(5);
        // An earlier entry shows that a refused Add leaves both the count and the newest caption
        // as they were.
        list.Add(Filled(4, 4, 9), "before");
        QCOMPARE(list.Add(Bitmap(w, h), "small"), recorded);
        QCOMPARE(list.Count(), recorded ? 2 : 1);
        QCOMPARE(list.NewestCaption(), std::string(recorded ? "small" : "before"));
    }

    void captionOfAnEmptyListIsLeftAlone()
    {
        UndoList list;
        // On an empty list the call changes nothing, and the caption read back is an empty string.
        list.SetNewestCaption("VMF");
        QVERIFY(list.IsEmpty());
        QCOMPARE(list.NewestCaption(), std::string());
        list.Add(Filled(2, 2, 1), "");
        list.SetNewestCaption("VMF");
        QCOMPARE(list.NewestCaption(), std::string("VMF"));
    }

    void takeNewestRemovesIt()
    {
        UndoList list;
        list.SetLimit(5);
        list.Add(Filled(2, 2, 1), "a");
        list.Add(Filled(2, 2, 2), "b");
        // The entry comes back by value and is removed, so "a" becomes the newest again.
        const UndoList::Entry e = list.TakeNewest();
        QCOMPARE(e.caption, std::string("b"));
        QVERIFY(e.image == Filled(2, 2, 2));
        QCOMPARE(list.NewestCaption(), std::string("a"));
    }

    void lowerLimitDropsTheOldest()
    {
        UndoList list;
        list.SetLimit(5);
        for (int i = 0; i < 5; ++i)
            list.Add(Filled(2, 2, i), std::to_string(i));
        // Going from 5 entries down to 2 keeps "3" and "4", the newest two.
        list.SetLimit(2);
        QCOMPARE(list.Count(), 2);
        QCOMPARE(list.Entries().front().caption, std::string("3"));
    }
};

QTEST_APPLESS_MAIN(UndoListTest)
#include "UndoListTest.moc"
