// The integer edit: its built-in validation while the user types, reading and writing Value,
// and what changes once a form has put its own change handler in place.
#include "EditInt.h"

#include <QApplication>
#include <QTest>

using namespace vireo;

namespace {

// Replaces the whole text by typing, key by key, as a user does after selecting it.
void TypeOver(TEditInt& edit, const QString& keys)
{
    edit.selectAll();
    if (keys.isEmpty())
        QTest::keyClick(&edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(&edit, keys);
}

} // namespace

class EditIntTest : public QObject {
    Q_OBJECT
private slots:
    void startsWithItsDefaults()
    {
        TEditInt edit;
        QCOMPARE(edit.MinInt, 0);
        QCOMPARE(edit.MaxInt, 255);
        QCOMPARE(edit.LastAccepted(), 0);
        QCOMPARE(edit.Value(), 0);  // an empty text reads as the last accepted value
    }

    void validatesWhatIsTyped_data()
    {
        QTest::addColumn<int>("minInt");
        QTest::addColumn<int>("maxInt");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");

        QTest::newRow("a number above the limit becomes MaxInt") << 0 << 255 << "0" << "300" << "255" << 255;
        QTest::newRow("a number within the limits stays") << 0 << 255 << "0" << "128" << "128" << 128;
        QTest::newRow("an emptied field reverts to the last accepted value") << 0 << 255 << "42" << "" << "42" << 42;
        QTest::newRow("a lone minus reverts") << 0 << 255 << "7" << "-" << "7" << 7;
        QTest::newRow("letters revert") << 0 << 255 << "9" << "x" << "9" << 9;
        QTest::newRow("a typed number below MinInt becomes MinInt") << 5 << 10 << "6" << "3" << "5" << 5;
        QTest::newRow("equal limits still correct a typed number") << 5 << 5 << "5" << "7" << "5" << 5;
    }
    void validatesWhatIsTyped()
    {
        QFETCH(int, minInt);
        QFETCH(int, maxInt);
        QFETCH(QString, start);
        QFETCH(QString, typed);
        TEditInt edit;
        edit.MinInt = minInt;
        edit.MaxInt = maxInt;
        edit.setText(start);
        TypeOver(edit, typed);
        QTEST(edit.text(), "text");
        QTEST(edit.Value(), "value");
        QTEST(edit.LastAccepted(), "value");
    }

    void pastedTexts()
    {
        TEditInt edit;
        edit.MinInt = -50;
        edit.setText(QStringLiteral("-20"));  // a negative number arrives only whole
        QCOMPARE(edit.text(), QStringLiteral("-20"));
        QCOMPARE(edit.Value(), -20);
        edit.setText(QStringLiteral("99999999999"));  // beyond 32 bits is not a number
        QCOMPARE(edit.text(), QStringLiteral("-20"));
    }

    void writingValueClamps_data()
    {
        QTest::addColumn<int>("minInt");
        QTest::addColumn<int>("maxInt");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("text");

        QTest::newRow("below the lower limit") << 1 << 10 << 0 << "1";
        QTest::newRow("above the upper limit") << 1 << 10 << 25 << "10";
        QTest::newRow("inside the limits") << 1 << 10 << 4 << "4";
        QTest::newRow("equal limits take the value unchanged") << 5 << 5 << 7 << "7";
    }
    void writingValueClamps()
    {
        QFETCH(int, minInt);
        QFETCH(int, maxInt);
        QFETCH(int, written);
        TEditInt edit;
        edit.MinInt = minInt;
        edit.MaxInt = maxInt;
        int changes = 0;
        edit.SetOnChange([&] { ++changes; });  // as in the dialogs: the form's handler, no correction
        edit.SetValue(written);
        QTEST(edit.text(), "text");
        QCOMPARE(changes, 1);
    }

    void formHandlerReplacesValidation()
    {
        TEditInt edit;
        edit.MinInt = 0;
        edit.MaxInt = 10;
        edit.setText(QStringLiteral("3"));  // validated while the form is built
        int changes = 0;
        edit.SetOnChange([&] { ++changes; });

        edit.setText(QStringLiteral("42"));
        QCOMPARE(edit.text(), QStringLiteral("42"));  // no longer corrected
        QCOMPARE(edit.Value(), 42);                   // and reading does not clamp
        TypeOver(edit, QStringLiteral("abc"));
        QCOMPARE(edit.text(), QStringLiteral("abc"));
        QCOMPARE(edit.Value(), 3);  // the fallback is the value validated last
        QCOMPARE(changes, 4);       // "42", then "a", "ab", "abc"

        // Setting the text it already has is no change.
        edit.setText(QStringLiteral("abc"));
        edit.SetValue(3);
        edit.SetValue(3);
        QCOMPARE(changes, 5);
    }

    void limitsTheWrongWayRoundDoNotHang()
    {
        TEditInt edit;
        edit.MinInt = 10;
        edit.MaxInt = 5;
        TypeOver(edit, QStringLiteral("7"));
        bool ok = false;
        const int v = edit.text().toInt(&ok);
        QVERIFY(ok);
        QVERIFY(v == 5 || v == 10);
    }
};

QTEST_MAIN(EditIntTest)
#include "EditIntTest.moc"
