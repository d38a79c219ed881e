/*
 * Tests the frameless InputBox and QUIWidget dialogs, each built fresh on the stack. For the box
 * it checks the countdown, which a spy follows through the box's timer, the line and list inputs,
 * and the result codes they give. For the window it checks the title, the main widget and the
 * close-only mode.
 */
#include "inputbox.h"
#include "quiwidget.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

class TestFramelessDialogs : public QObject
{
    Q_OBJECT

private slots:
    void countdownLabelAndClose();
    void noCountdownNeverCloses();
    void negativeCountdownClosesAtOnce();
    void typedValueAndPassword();
    void choiceFromTheList();
    void cancelGivesCancel();
    void titleIsStoredOnlyWhenItChanges();
    void secondMainWidgetIsIgnored();
    void onlyCloseButton();
};

void TestFramelessDialogs::countdownLabelAndClose()
{
    InputBox box;
    box.show();
    // Spies on the box's QTimer; each timeout is one countdown second. With a countdown of 2, the
    // label shows "2 s"; one tick later it shows "1 s" and the box is still open; after the second
    // tick the box is hidden.
    QSignalSpy seconds(box.findChild<QTimer *>(), &QTimer::timeout);
    // The second argument 0 chooses the line edit (1 chooses the list), and the third is the
    // countdown in seconds.
    box.setParameter(QStringLiteral("请输入"), 0, 2);
    auto *time = box.findChild<QLabel *>("labTime");
    QCOMPARE(time->text(), QStringLiteral("关闭倒计时 2 s"));
    QVERIFY(seconds.wait(10000));
    QCOMPARE(time->text(), QStringLiteral("关闭倒计时 1 s"));
    QVERIFY(box.isVisible());
    QVERIFY(seconds.wait(10000));
    QVERIFY(!box.isVisible());
}

void TestFramelessDialogs::noCountdownNeverCloses()
{
    InputBox box;
    box.show();
    QSignalSpy seconds(box.findChild<QTimer *>(), &QTimer::timeout);
    box.setParameter(QStringLiteral("请输入"));
    // The timer ticks even without a countdown: two timeouts pass, yet the box stays open and the
    // label stays empty.
    QVERIFY(seconds.wait(10000));
    QVERIFY(seconds.wait(10000));
    QVERIFY(box.isVisible());
    QVERIFY(box.findChild<QLabel *>("labTime")->text().isEmpty());
}

void TestFramelessDialogs::negativeCountdownClosesAtOnce()
{
    InputBox box;
    box.show();
    // A negative countdown hides the box inside setParameter itself, before any tick.
    box.setParameter(QStringLiteral("请输入"), 0, -1);
    QVERIFY(!box.isVisible());
}

void TestFramelessDialogs::typedValueAndPassword()
{
    InputBox box;
    // The fourth argument becomes the line edit's placeholder and the fifth asks for password
    // echo; the unused combo box stays hidden.
    box.setParameter(QStringLiteral("密码"), 0, 0, QStringLiteral("提示文字"), true);
    auto *edit = box.findChild<QLineEdit *>("txtValue");
    QCOMPARE(edit->placeholderText(), QStringLiteral("提示文字"));
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QVERIFY(box.findChild<QComboBox *>("cboxValue")->isHidden());
    edit->setText(QStringLiteral("abc"));
    box.findChild<QPushButton *>("btnOk")->click();
    // The result is reported as QMessageBox::Ok, not QDialog's Accepted.
    QCOMPARE(box.result(), int(QMessageBox::Ok));
    QCOMPARE(box.value(), QStringLiteral("abc"));
}

void TestFramelessDialogs::choiceFromTheList()
{
    InputBox box;
    // In list mode the fourth argument is split at '|': "甲||乙" gives three items with an empty one
    // in the middle, so index 2 yields "乙".
    box.setParameter(QStringLiteral("选择"), 1, 0, QStringLiteral("甲||乙"));
    auto *choices = box.findChild<QComboBox *>("cboxValue");
    QCOMPARE(choices->count(), 3);
    QCOMPARE(choices->itemText(1), QString());
    choices->setCurrentIndex(2);
    box.findChild<QPushButton *>("btnOk")->click();
    QCOMPARE(box.value(), QStringLiteral("乙"));
}

void TestFramelessDialogs::cancelGivesCancel()
{
    InputBox box;
    box.show();
    // Cancel works without setParameter and hides the box.
    box.findChild<QPushButton *>("btnCancel")->click();
    QCOMPARE(box.result(), int(QMessageBox::Cancel));
    QVERIFY(!box.isVisible());
}

void TestFramelessDialogs::titleIsStoredOnlyWhenItChanges()
{
    QUIWidget window;
    auto *title = window.findChild<QLabel *>("labTitle");
    // "QUI Demo" leaves the label empty; any other title reaches the label, the window title and
    // the "title" property.
    window.setTitle(QStringLiteral("QUI Demo"));
    QVERIFY(title->text().isEmpty());
    window.setTitle(QStringLiteral("答题卡"));
    QCOMPARE(title->text(), QStringLiteral("答题卡"));
    QCOMPARE(window.windowTitle(), QStringLiteral("答题卡"));
    QCOMPARE(window.property("title").toString(), QStringLiteral("答题卡"));
}

void TestFramelessDialogs::secondMainWidgetIsIgnored()
{
    QUIWidget window;
    auto *first = new QLabel(QStringLiteral("first"));
    first->resize(320, 240);
    auto *second = new QLabel(QStringLiteral("second"));
    window.setMainWidget(first);
    // The second call is ignored. Its widget stays without a parent, so the test deletes it
    // itself, and the window keeps the first widget's width of 320.
    window.setMainWidget(second);
    QCOMPARE(first->parentWidget(), window.findChild<QWidget *>("widget"));
    QVERIFY(!second->parentWidget());
    QCOMPARE(window.width(), 320);
    delete second;
}

void TestFramelessDialogs::onlyCloseButton()
{
    QUIWidget window;
    // Hides minimise and maximise; the close button still closes the window.
    window.setOnlyCloseBtn();
    QVERIFY(window.findChild<QWidget *>("btnMenu_Min")->isHidden());
    QVERIFY(window.findChild<QWidget *>("btnMenu_Max")->isHidden());
    QVERIFY(!window.findChild<QWidget *>("btnMenu_Close")->isHidden());
    window.show();
    window.findChild<QPushButton *>("btnMenu_Close")->click();
    QVERIFY(!window.isVisible());
}

QTEST_MAIN(TestFramelessDialogs)
#include "tst_framelessdialogs.moc"
