#include "platform/settings/FormStorage.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestText.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace sabrel::settings;

namespace {

// The controls of the real window that keep their values in storage.ini, under the same names.
class TestWindow : public QWidget {
public:
    // The object name becomes the INI section name, so it must read MainForm for the expected
    // bytes to match.
    TestWindow() {
        setObjectName(QStringLiteral("MainForm"));
        // Where the window would have centred itself on a 1920 x 1080 screen.
        setGeometry(kCentred);
    }

    // Any geometry equal to this one means no placement was applied. As a stored NormPos it is
    // right = 290 + 1340 = 1630 and bottom = 150 + 780 = 930, which gives 290,150,1630,930.
    static constexpr QRect kCentred{290, 150, 1340, 780};

    // These initialisers run after the QWidget base is built, so this is a valid parent. Each
    // object name is the key prefix, as in LoginEdit_Text.
    QLineEdit* LoginEdit = named<QLineEdit>("LoginEdit");
    QLineEdit* HospitalCodeEdit = named<QLineEdit>("HospitalCodeEdit");
    QLineEdit* PasswordEdit = named<QLineEdit>("PasswordEdit");
    QPlainTextEdit* Memo1 = named<QPlainTextEdit>("Memo1");
    QPlainTextEdit* Memo2 = named<QPlainTextEdit>("Memo2");
    // Only four of these five combo boxes are registered in Form. The time column exists so that
    // tests can show an unregistered control is neither saved nor restored.
    QComboBox* CIDColumnCombobox = column("CIDColumnCombobox");
    QComboBox* DateColumnCombobox = column("DateColumnCombobox");
    QComboBox* TimeColumnCombobox = column("TimeColumnCombobox");
    QComboBox* HospitalCodeColumnCombobox = column("HospitalCodeColumnCombobox");
    QComboBox* ResultColumnCombobox = column("ResultColumnCombobox");

private:
    // The widget is parented to the window, so Qt's parent ownership deletes it along with the
    // window.
    template <typename W> W* named(const char* name) {
        auto* w = new W(this);
        w->setObjectName(QString::fromLatin1(name));
        return w;
    }
    // Fills the combo with 13 letters, A to M, so the valid indices are 0 to 12 and 13 is the
    // first index out of range.
    QComboBox* column(const char* name) {
        auto* combo = named<QComboBox>(name);
        for (char c = 'A'; c <= 'M'; ++c)
            combo->addItem(QString(QChar(c)));
        // Starts with nothing selected. An untouched combo is therefore saved as ItemIndex=-1.
        combo->setCurrentIndex(-1);
        return combo;
    }
};

// The window with its form storage wired as the application wires it: the time column is not stored.
struct Form {
    // The window is declared before storage, so it is fully built when storage takes a reference
    // to it. The registration order here is the order in which keys are written, and
    // TimeColumnCombobox is left out on purpose.
    explicit Form(IniFile& file) : storage(file, window) {
        storage.addText(*window.LoginEdit);
        storage.addText(*window.HospitalCodeEdit);
        storage.addText(*window.PasswordEdit);
        storage.addLines(*window.Memo1);
        storage.addLines(*window.Memo2);
        storage.addItemIndex(*window.CIDColumnCombobox);
        storage.addItemIndex(*window.DateColumnCombobox);
        storage.addItemIndex(*window.HospitalCodeColumnCombobox);
        storage.addItemIndex(*window.ResultColumnCombobox);
        // The lambda reads screen each time it is called. Tests can therefore change form.screen,
        // for example availableAreas, after construction and before restore.
        storage.setScreenInfo([this] { return screen; });
    }

    TestWindow window;
    FormStorage storage;
    // 1920x1080 at 96 dpi produces the "(1920x1080)" key suffix and PixelsPerInch=96 in saved
    // files.
    ScreenInfo screen{QSize(1920, 1080), 96};
};

// One application object for the whole run, torn down before the process ends so that nothing it set up
// (fonts among it) outlives it.
class ApplicationEnvironment : public ::testing::Environment {
public:
    // argc and argv are static because QApplication keeps references to them for its whole
    // lifetime.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "settings_test";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    // Destroys the application while gtest is still running, before static destructors run.
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// gtest takes ownership of the environment. The variable exists only so the registration runs
// during static initialisation.
const auto* const kApplication = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Each test gets its own temporary directory, deleted with the fixture, so no file carries over
// between tests.
class FormStorageTest : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("storage.ini")); }

    void put(const QByteArray& bytes) const { sabrel::test::writeFileBytes(path(), bytes); }
    QByteArray bytes() const { return sabrel::test::readFileBytes(path()); }

    // dir_ must be declared before file_, because file_'s initialiser calls path(), which reads
    // dir_.
    QTemporaryDir dir_;
    IniFile file_{path()};
};

// "สมชาย" in Windows-874.
const QByteArray kThaiAnsi = "\xCA\xC1\xAA\xD2\xC2";

// Placement keys come first, then the registered values in registration order. Each memo gets its
// own subsection, with ItemN lines followed by Count. The unregistered time column, set to 5, is
// not written at all.
TEST_F(FormStorageTest, SavesPlacementAndPropertiesInListOrder) {
    Form form(file_);
    form.storage.restore(); // no file yet: nothing to restore, but the window counts as restored
    auto& w = form.window;
    w.LoginEdit->setText("somchai");
    w.HospitalCodeEdit->setText("10670");
    w.PasswordEdit->setText(QString::fromUtf8("สมชาย"));
    w.Memo1->setPlainText("tok1\ntok2");
    w.CIDColumnCombobox->setCurrentIndex(0);
    w.DateColumnCombobox->setCurrentIndex(1);
    w.TimeColumnCombobox->setCurrentIndex(5);
    w.HospitalCodeColumnCombobox->setCurrentIndex(2);
    w.ResultColumnCombobox->setCurrentIndex(12);
    form.storage.save();

    // isSaved reports true here because a restore came first; compare
    // ASaveBeforeAnyRestoreWritesFormVersionAlone.
    EXPECT_TRUE(form.storage.isSaved());
    // MinMaxPos is written as -1,-1,-1,-1, and NormPos is written twice, once with the screen-size
    // suffix and once without. The empty Memo2 still gets a section holding only Count=0.
    EXPECT_EQ(bytes(), QByteArray("[MainForm]\r\n"
                                  "FormVersion=0\r\n"
                                  "ShowCmd=1\r\n"
                                  "Flags=0\r\n"
                                  "PixelsPerInch=96\r\n"
                                  "MinMaxPos(1920x1080)=-1,-1,-1,-1\r\n"
                                  "MinMaxPos=-1,-1,-1,-1\r\n"
                                  "NormPos(1920x1080)=290,150,1630,930\r\n"
                                  "NormPos=290,150,1630,930\r\n"
                                  "LoginEdit_Text=somchai\r\n"
                                  "HospitalCodeEdit_Text=10670\r\n"
                                  "PasswordEdit_Text=") +
                           kThaiAnsi +
                           "\r\n"
                           "CIDColumnCombobox_ItemIndex=0\r\n"
                           "DateColumnCombobox_ItemIndex=1\r\n"
                           "HospitalCodeColumnCombobox_ItemIndex=2\r\n"
                           "ResultColumnCombobox_ItemIndex=12\r\n"
                           "\r\n"
                           "[MainForm\\Memo1_Lines]\r\n"
                           "Item0=tok1\r\n"
                           "Item1=tok2\r\n"
                           "Count=2\r\n"
                           "\r\n"
                           "[MainForm\\Memo2_Lines]\r\n"
                           "Count=0\r\n"
                           "\r\n");
}

// The first Form is destroyed before the second is built, which models a restart against the same
// file.
TEST_F(FormStorageTest, ARestartBringsBackWhatWasStored) {
    {
        Form first(file_);
        first.storage.restore();
        auto& w = first.window;
        w.setGeometry(100, 80, 1000, 700);
        // The blank at the end of this value, and the one at the start of the password below, are
        // written to the file but trimmed on reading.
        w.LoginEdit->setText("somchai ");
        w.HospitalCodeEdit->setText("10670");
        w.PasswordEdit->setText(QString::fromUtf8(" สมชาย"));
        w.Memo1->setPlainText("token");
        w.CIDColumnCombobox->setCurrentIndex(3);
        w.DateColumnCombobox->setCurrentIndex(4);
        // The time column is not registered, so the next run sees -1 here, not 5.
        w.TimeColumnCombobox->setCurrentIndex(5);
        w.HospitalCodeColumnCombobox->setCurrentIndex(6);
        w.ResultColumnCombobox->setCurrentIndex(7);
        first.storage.save();
    }
    Form next(file_);
    next.storage.restore();
    const auto& w = next.window;
    // The restored and saved flags belong to each FormStorage instance, so the new instance has
    // restored but not yet saved.
    EXPECT_TRUE(next.storage.isRestored());
    EXPECT_FALSE(next.storage.isSaved());
    EXPECT_EQ(w.geometry(), QRect(100, 80, 1000, 700));
    EXPECT_EQ(w.windowState(), Qt::WindowNoState);
    // Blanks at either end of a value do not survive the file.
    EXPECT_EQ(w.LoginEdit->text(), "somchai");
    EXPECT_EQ(w.PasswordEdit->text(), QString::fromUtf8("สมชาย"));
    EXPECT_EQ(w.HospitalCodeEdit->text(), "10670");
    EXPECT_EQ(w.Memo1->toPlainText(), "token");
    EXPECT_EQ(w.Memo2->toPlainText(), "");
    EXPECT_EQ(w.CIDColumnCombobox->currentIndex(), 3);
    EXPECT_EQ(w.DateColumnCombobox->currentIndex(), 4);
    EXPECT_EQ(w.TimeColumnCombobox->currentIndex(), -1);
    EXPECT_EQ(w.HospitalCodeColumnCombobox->currentIndex(), 6);
    EXPECT_EQ(w.ResultColumnCombobox->currentIndex(), 7);
}

// A stored rectangle converts to a QRect of width right minus left. For example, 30,40,530,440
// becomes QRect(30, 40, 500, 400).
TEST_F(FormStorageTest, PlacementIsTakenOnlyFromTheSameScreenDensity) {
    const QRect stored(10, 20, 400, 300);
    // An empty optional means the window is expected to stay at kCentred.
    const std::optional<QRect> kept; // stays centred
    struct Case {
        const char* name;
        QByteArray keys;
        std::optional<QRect> geometry;
    } cases[] = {
        {"plain key", "NormPos=10,20,410,320", stored},
        {"same pixels per inch", "PixelsPerInch=96\r\nNormPos=10,20,410,320", stored},
        {"other pixels per inch", "PixelsPerInch=120\r\nNormPos=10,20,410,320", kept},
        {"key for this screen size wins", "NormPos(1920x1080)=30,40,530,440\r\nNormPos=10,20,410,320",
         QRect(30, 40, 500, 400)},
        {"key for another screen size is passed over",
         "NormPos(1280x720)=30,40,530,440\r\nNormPos=10,20,410,320", stored},
        {"not four integers", "NormPos=10,20,x,320", kept},
        {"three fields", "NormPos=10,20,410", kept},
        {"left not less than right", "NormPos=410,20,10,320", kept},
        {"empty height", "NormPos=10,20,410,20", kept},
        {"only MinMaxPos", "MinMaxPos=-1,-1,-1,-1", kept},
        {"pixels per inch is not read without a placement", "PixelsPerInch=bad", kept},
    };
    // Each case rewrites the file and builds a new Form, because a FormStorage restores only on
    // its first restore.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("[MainForm]\r\n" + c.keys + "\r\n");
        Form form(file_);
        form.storage.restore();
        // A rectangle whose bottom equals its top (height 0), or whose left is not below its
        // right, is rejected rather than applied. A PixelsPerInch that differs from the screen's
        // 96 drops the placement. An unparsable PixelsPerInch raises no error when there is no
        // NormPos to go with it.
        EXPECT_EQ(form.window.geometry(), c.geometry.value_or(TestWindow::kCentred));
        EXPECT_TRUE(form.storage.isRestored());
    }
}

// ShowCmd values 2, 6 and 7 restore as minimised and 3 as maximised. Every other value, including
// 0 and negative numbers, leaves the window in its normal state.
TEST_F(FormStorageTest, ShowCommandSetsTheWindowState) {
    struct Case {
        const char* showCmd;
        Qt::WindowStates state;
    } cases[] = {
        {"1", Qt::WindowNoState},   {"5", Qt::WindowNoState},   {"9", Qt::WindowNoState},
        {"0", Qt::WindowNoState},   {"4", Qt::WindowNoState},   {"-3", Qt::WindowNoState},
        {"2", Qt::WindowMinimized}, {"6", Qt::WindowMinimized}, {"7", Qt::WindowMinimized},
        {"3", Qt::WindowMaximized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.showCmd);
        put(QByteArray("[MainForm]\r\nNormPos=10,20,410,320\r\nShowCmd=") + c.showCmd + "\r\n");
        Form form(file_);
        form.storage.restore();
        EXPECT_EQ(form.window.windowState(), c.state);
        // The stored rectangle is applied whatever the state, so un-maximising returns to it.
        EXPECT_EQ(form.window.geometry(), QRect(10, 20, 400, 300));
    }
}

// When the window is maximised, save still writes its normal rectangle: 100,80,1000,700 is saved
// as 100,80,1100,780 with ShowCmd=3.
TEST_F(FormStorageTest, SavesTheStateAndTheNormalRectangleOfAShownWindow) {
    Form form(file_);
    form.storage.restore();
    form.window.show();
    form.window.setGeometry(100, 80, 1000, 700);
    form.window.showMaximized();
    // Lets the show and maximise requests take effect before isMaximized is checked and before
    // save reads the window's state.
    QApplication::processEvents();
    ASSERT_TRUE(form.window.isMaximized());
    form.storage.save();
    EXPECT_EQ(file_.readString("MainForm", "ShowCmd", {}), "3");
    EXPECT_EQ(file_.readString("MainForm", "NormPos", {}), "100,80,1100,780");

    form.window.showMinimized();
    QApplication::processEvents();
    form.storage.save();
    EXPECT_EQ(file_.readString("MainForm", "ShowCmd", {}), "2");
}

// A negative FormVersion skips both placement and values, yet still counts as a restore. A later
// save therefore writes every current value and resets FormVersion to 0.
TEST_F(FormStorageTest, FormVersionBelowZeroRestoresNothingButCountsAsRestored) {
    put("[MainForm]\r\nFormVersion=-1\r\nShowCmd=3\r\nNormPos=10,20,410,320\r\nLoginEdit_Text=stored\r\n"
        "CIDColumnCombobox_ItemIndex=4\r\n");
    Form form(file_);
    form.storage.restore();
    EXPECT_TRUE(form.storage.isRestored());
    EXPECT_EQ(form.window.geometry(), TestWindow::kCentred);
    EXPECT_EQ(form.window.windowState(), Qt::WindowNoState);
    EXPECT_EQ(form.window.LoginEdit->text(), "");
    EXPECT_EQ(form.window.CIDColumnCombobox->currentIndex(), -1);

    form.storage.save();
    EXPECT_EQ(file_.readString("MainForm", "FormVersion", {}), "0");
    EXPECT_EQ(file_.readString("MainForm", "ShowCmd", {}), "1");
    EXPECT_EQ(file_.readString("MainForm", "NormPos", {}), "290,150,1630,930");
    // The default "absent" tells a missing key apart from one written empty; an empty line edit is
    // written as an empty value.
    EXPECT_EQ(file_.readString("MainForm", "LoginEdit_Text", "absent"), "");
    EXPECT_EQ(file_.readString("MainForm", "CIDColumnCombobox_ItemIndex", {}), "-1");
}

// FormVersion, Flags and PixelsPerInch are checked before the placement is applied, and ShowCmd
// after it. That order is why placementApplied differs between the cases. In every case no control
// value is touched and the restore does not count as done.
TEST_F(FormStorageTest, ANonIntegerPlacementValueStopsTheRestore) {
    struct Case {
        const char* name;
        QByteArray keys; // the bad line, first of the section
        const char* message;
        bool placementApplied;
    } cases[] = {
        {"FormVersion", "FormVersion=abc", "'abc' is not a valid integer value", false},
        {"Flags", "Flags=0x1", "'0x1' is not a valid integer value", false},
        {"PixelsPerInch", "PixelsPerInch=96.0", "'96.0' is not a valid integer value", false},
        {"ShowCmd", "ShowCmd=", "'' is not a valid integer value", true},
        {"ShowCmd with Thai", "ShowCmd=" + kThaiAnsi, "'สมชาย' is not a valid integer value", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray rest = "NormPos=10,20,410,320\r\nLoginEdit_Text=stored\r\n\r\n";
        put("[MainForm]\r\n" + c.keys + "\r\n" + rest);
        Form form(file_);
        form.window.LoginEdit->setText("typed");
        // restore must throw. what() is compared as UTF-8 text, so in the Thai case the value
        // appears as text rather than as the file's raw bytes.
        try {
            form.storage.restore();
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), QString::fromUtf8(c.message));
        }
        EXPECT_FALSE(form.storage.isRestored());
        EXPECT_EQ(form.window.geometry(),
                  c.placementApplied ? QRect(10, 20, 400, 300) : TestWindow::kCentred);
        EXPECT_EQ(form.window.LoginEdit->text(), "typed");

        // Only the first show restores, even after a failure.
        put("[MainForm]\r\nLoginEdit_Text=fixed\r\n");
        form.storage.restore();
        EXPECT_EQ(form.window.LoginEdit->text(), "typed");

        // The saves of this run write "FormVersion" alone; the bad value stays.
        put("[MainForm]\r\n" + c.keys + "\r\n" + rest);
        // Saving twice checks that a repeated save leaves the bytes unchanged.
        form.storage.save();
        form.storage.save();
        EXPECT_FALSE(form.storage.isSaved());
        // A bad FormVersion is replaced where it stands. Any other bad key stays as it is, and
        // FormVersion=0 is appended at the end of the section. chopped(2) removes the section's
        // closing blank line so the appended key goes before it, giving
        // "...LoginEdit_Text=stored\r\nFormVersion=0\r\n\r\n".
        const QByteArray expected =
            c.keys.startsWith("FormVersion")
                ? "[MainForm]\r\nFormVersion=0\r\n" + rest
                : "[MainForm]\r\n" + c.keys + "\r\n" + rest.chopped(2) + "FormVersion=0\r\n\r\n";
        EXPECT_EQ(bytes(), expected);
    }
}

// Only -1 and 0 to 12 are applied. Index 13, index -2, non-integers, an empty value and a value
// too large for int all leave the earlier choice of 4.
TEST_F(FormStorageTest, AColumnChoiceOutsideTheListIsIgnored) {
    struct Case {
        const char* stored;
        int index;
    } cases[] = {{"12", 12}, {"0", 0}, {"-1", -1}, {"13", 4},
                 {"-2", 4},  {"x", 4}, {"", 4},    {"99999999999", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        put(QByteArray("[MainForm]\r\nResultColumnCombobox_ItemIndex=") + c.stored + "\r\n");
        Form form(file_);
        form.window.ResultColumnCombobox->setCurrentIndex(4);
        form.storage.restore();
        EXPECT_EQ(form.window.ResultColumnCombobox->currentIndex(), c.index);
    }
}

// Count decides how many ItemN keys are read, and key names match without regard to case. If Count
// is not an integer, is negative or is INT_MAX, the memo is left unchanged, and the same happens
// when items exist without any Count.
TEST_F(FormStorageTest, RestoresMemoLinesFromItemsOrASingleValue) {
    struct Case {
        const char* name;
        QByteArray file;
        QString text;
    } cases[] = {
        {"items up to Count", "[MainForm\\Memo1_Lines]\r\nItem0=a\r\nItem1=b\r\nItem2=extra\r\nCount=2\r\n",
         "a\nb"},
        {"a missing item is an empty line", "[MainForm\\Memo1_Lines]\r\ncount=3\r\nITEM2=c\r\nItem0=a\r\n",
         "a\n\nc"},
        {"Count 0 clears", "[MainForm\\Memo1_Lines]\r\nCount=0\r\nItem0=a\r\n", ""},
        {"a single value under the memo's key", "[MainForm]\r\nMemo1_Lines=whole text\r\n", "whole text"},
        {"Count wins over a single value",
         "[MainForm]\r\nMemo1_Lines=whole text\r\n[MainForm\\Memo1_Lines]\r\nCount=1\r\nItem0=a\r\n", "a"},
        {"Count not an integer", "[MainForm\\Memo1_Lines]\r\nCount=two\r\nItem0=a\r\n", "before"},
        {"Count below zero", "[MainForm\\Memo1_Lines]\r\nCount=-1\r\n", "before"},
        {"Count beyond any memo", "[MainForm\\Memo1_Lines]\r\nCount=2147483647\r\n", "before"},
        {"nothing stored", "[MainForm\\Memo1_Lines]\r\nItem0=a\r\n", "before"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.file);
        Form form(file_);
        form.window.Memo1->setPlainText("before");
        form.storage.restore();
        EXPECT_EQ(form.window.Memo1->toPlainText(), c.text);
    }
}

// Saving removes numbered items at or beyond the new count, including Item7, which was already
// past the old Count. Keys that are not numbered items, such as ItemX and Note, are kept in place.
TEST_F(FormStorageTest, SavingAShorterMemoRemovesTheItemsBeyondIt) {
    put("[MainForm\\Memo1_Lines]\r\nItem0=a\r\nItem1=b\r\nItem2=c\r\nCount=3\r\nItem7=older\r\nItemX=kept\r\n"
        "Note=kept\r\n\r\n");
    Form form(file_);
    form.storage.restore();
    EXPECT_EQ(form.window.Memo1->toPlainText(), "a\nb\nc");
    // The text ends in a line break, but it is saved as one item with Count=1.
    form.window.Memo1->setPlainText("one\n"); // a final line break does not start another line
    form.storage.save();
    using Entries = QList<QPair<QString, QString>>;
    EXPECT_EQ(file_.readSection("MainForm\\Memo1_Lines"),
              Entries({{"Item0", "one"}, {"Count", "1"}, {"ItemX", "kept"}, {"Note", "kept"}}));
    // The memo section comes first in the file, so the appended [MainForm] section comes after it
    // and everything before that point can be compared.
    EXPECT_EQ(
        bytes().left(bytes().indexOf("[MainForm]")),
        QByteArray("[MainForm\\Memo1_Lines]\r\nItem0=one\r\nCount=1\r\nItemX=kept\r\nNote=kept\r\n\r\n"));
}

// Only read permission is left on the file, so restore succeeds. save then leaves the bytes as
// they were and does not throw, since the test carries on to compare them.
TEST_F(FormStorageTest, AReadOnlyFileRestoresButIsNotWritten) {
    const QByteArray content = "[MainForm]\r\nLoginEdit_Text=stored\r\n";
    put(content);
    QFile(path()).setPermissions(QFileDevice::ReadOwner);
    Form form(file_);
    form.storage.restore();
    EXPECT_EQ(form.window.LoginEdit->text(), "stored");
    form.window.LoginEdit->setText("changed");
    form.storage.save();
    EXPECT_EQ(bytes(), content);
}

// A close writes the whole form in one go; the file comes out as the value-by-value writes it replaces
// made it (each of which read and rewrote the whole file): a replaced key keeps its place and spelling,
// new keys follow in the saving order, stale memo items go, other keys and sections stay.
TEST_F(FormStorageTest, ASaveOfAFileWithHistoryGivesTheBytesOfValueByValueWrites) {
    // This file tests how a save treats existing content. Comment lines and unknown keys (Theme,
    // Flags, [Other]) are kept. formversion keeps its lower-case spelling. The padded
    // LoginEdit_Text line is rewritten without its blanks. Item9, beyond the new count, is
    // removed. Memo2's section is new, so it goes at the very end of the file.
    put("; written by hand\r\n"
        "[MainForm]\r\n"
        "formversion=0\r\n"
        "Flags=0\r\n"
        "  LoginEdit_Text = old name \r\n"
        "Theme=dark\r\n"
        "NormPos=10,20,1350,800\r\n"
        "ShowCmd=1\r\n"
        "\r\n"
        "[MainForm\\Memo1_Lines]\r\n"
        "Item0=a\r\n"
        "Item1=b\r\n"
        "Item2=c\r\n"
        "Item9=stale\r\n"
        "ItemX=kept\r\n"
        "Count=3\r\n"
        "\r\n"
        "[Other]\r\n"
        "Key=" +
        kThaiAnsi.left(2) + "\r\n");
    Form form(file_);
    form.storage.restore();
    auto& w = form.window;
    w.LoginEdit->setText(QString::fromUtf8("สมชาย"));
    w.HospitalCodeEdit->setText("10670");
    // This value is written with its blanks intact; they are trimmed only when read back.
    w.PasswordEdit->setText(" p@ss ");
    w.Memo1->setPlainText("eyJ0.one\neyJ0.two");
    w.CIDColumnCombobox->setCurrentIndex(0);
    w.HospitalCodeColumnCombobox->setCurrentIndex(3);
    w.ResultColumnCombobox->setCurrentIndex(12);
    // 100,50,1340,780 is saved as NormPos 100,50,1440,830, and the existing NormPos line is
    // updated where it stands.
    w.setGeometry(100, 50, 1340, 780);
    form.storage.save();

    EXPECT_EQ(bytes(), QByteArray("; written by hand\r\n"
                                  "[MainForm]\r\n"
                                  "formversion=0\r\n"
                                  "Flags=0\r\n"
                                  "LoginEdit_Text=") +
                           kThaiAnsi +
                           "\r\n"
                           "Theme=dark\r\n"
                           "NormPos=100,50,1440,830\r\n"
                           "ShowCmd=1\r\n"
                           "PixelsPerInch=96\r\n"
                           "MinMaxPos(1920x1080)=-1,-1,-1,-1\r\n"
                           "MinMaxPos=-1,-1,-1,-1\r\n"
                           "NormPos(1920x1080)=100,50,1440,830\r\n"
                           "HospitalCodeEdit_Text=10670\r\n"
                           "PasswordEdit_Text= p@ss \r\n"
                           "CIDColumnCombobox_ItemIndex=0\r\n"
                           "DateColumnCombobox_ItemIndex=-1\r\n"
                           "HospitalCodeColumnCombobox_ItemIndex=3\r\n"
                           "ResultColumnCombobox_ItemIndex=12\r\n"
                           "\r\n"
                           "[MainForm\\Memo1_Lines]\r\n"
                           "Item0=eyJ0.one\r\n"
                           "Item1=eyJ0.two\r\n"
                           "ItemX=kept\r\n"
                           "Count=2\r\n"
                           "\r\n"
                           "[Other]\r\n"
                           "Key=" +
                           kThaiAnsi.left(2) +
                           "\r\n"
                           "\r\n"
                           "[MainForm\\Memo2_Lines]\r\n"
                           "Count=0\r\n"
                           "\r\n");
}

// A placement saved on a monitor that is gone would open the window where nobody can see it.
TEST_F(FormStorageTest, APlacementThatMeetsNoScreenKeepsTheCentredPlace) {
    // A placement is applied when its rectangle overlaps some available area. The laptop spans x 0
    // to 1365, so a rectangle starting at x = 1366 misses it. The rectangle running from 1000 to
    // 2300 overlaps it and is applied.
    const QRect laptop(0, 0, 1366, 728); // the available area, without the task bar
    const QRect second(1366, 0, 1920, 1050);
    struct Case {
        const char* name;
        QList<QRect> screens;
        const char* normPos;
        bool applied;
    } cases[] = {
        {"on the laptop", {laptop}, "100,50,900,650", true},
        {"on the monitor that is gone", {laptop}, "1500,100,2800,900", false},
        {"on that monitor when it is there", {laptop, second}, "1500,100,2800,900", true},
        {"partly on the laptop", {laptop}, "1000,100,2300,900", true},
        {"above every screen", {laptop, second}, "100,-900,900,-100", false},
        {"just beyond the laptop's edge", {laptop}, "1366,0,1900,500", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray stored = QByteArray("[MainForm]\r\nNormPos=") + c.normPos + "\r\nShowCmd=1\r\n";
        put(stored);
        Form form(file_);
        // Set after construction; the screen lambda reads it during restore.
        form.screen.availableAreas = c.screens;
        form.storage.restore();
        if (c.applied)
            EXPECT_NE(form.window.geometry(), TestWindow::kCentred);
        else
            EXPECT_EQ(form.window.geometry(), TestWindow::kCentred);
        // restore does not write to the file, even when it rejects the stored placement.
        EXPECT_EQ(bytes(), stored); // until the next save
    }
}

// Before any restore, save writes only FormVersion=0 to a new file, does not write the typed text,
// and leaves isSaved false.
TEST_F(FormStorageTest, ASaveBeforeAnyRestoreWritesFormVersionAlone) {
    Form form(file_);
    form.window.LoginEdit->setText("never shown");
    form.storage.save();
    EXPECT_FALSE(form.storage.isSaved());
    EXPECT_EQ(bytes(), QByteArray("[MainForm]\r\nFormVersion=0\r\n\r\n"));
}

} // namespace
