// "storage.ini" through the real window: what a restart brings back, the file's exact bytes, and the
// stored values that stop a restore or are not applied.

#include "platform/settings/FormStorage.h"
#include "tests/app/WindowFixture.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TestText.h"

#include <QFile>

using sabrel::app::TMainForm;
using sabrel::settings::ScreenInfo;

using sabrel::test::u8;
namespace {

// Builds on WindowTest's form, crashes and settingsPath; the tests read the file only after
// closeForm.
class SettingsWindowTest : public sabrel::test::WindowTest {
protected:
    // A window whose screen is 1920 x 1080 at 96 pixels per inch, whatever the test machine's is.
    TMainForm& showOnScreen(int pixelsPerInch = 96) {
        TMainForm& form = makeForm();
        // The fixed screen is set before show so that the restore sees it; its size is what
        // appears in keys such as "NormPos(1920x1080)".
        form.formStorage().setScreenInfo([=] { return ScreenInfo{QSize(1920, 1080), pixelsPerInch}; });
        form.show();
        // Lets the show and the restore finish before the test looks at the window.
        QApplication::processEvents();
        return form;
    }
    void closeForm() {
        form->close();
        // Destroying the window means the next showOnScreen builds a new one that reads the file
        // again.
        form.reset();
    }
};

TEST_F(SettingsWindowTest, ARestartBringsBackTheFieldsButNotTheTimeColumnNorTheToken) {
    {
        TMainForm& form = showOnScreen();
        form.LoginEdit->setText(u8("สมชาย "));
        form.HospitalCodeEdit->setText(QStringLiteral("10670"));
        form.PasswordEdit->setText(QStringLiteral(" p@ss "));
        form.JWTEdit->setPlainText(QStringLiteral("tok"));
        form.Memo1->setPlainText(QStringLiteral("tok"));
        form.CIDColumnCombobox->setCurrentIndex(0);
        form.DateColumnCombobox->setCurrentIndex(1);
        form.HospitalCodeColumnCombobox->setCurrentIndex(2);
        form.TimeColumnCombobox->setCurrentIndex(3);
        // Index 12 is the last of the thirteen letters, M.
        form.ResultColumnCombobox->setCurrentIndex(12);
        closeForm();
    }
    TMainForm& again = showOnScreen();
    // The value was typed with a trailing blank; only the trimmed text comes back, as with the
    // password below.
    EXPECT_EQ(again.LoginEdit->text(), u8("สมชาย")); // blanks around a value do not come back
    EXPECT_EQ(again.HospitalCodeEdit->text(), QStringLiteral("10670"));
    EXPECT_EQ(again.PasswordEdit->text(), QStringLiteral("p@ss"));
    EXPECT_EQ(again.Memo1->toPlainText(), QStringLiteral("tok"));
    // The token memo stays empty and the time column unchosen, while the hidden copy Memo1 keeps
    // its text.
    EXPECT_TRUE(again.JWTEdit->toPlainText().isEmpty());
    EXPECT_EQ(again.CIDColumnCombobox->currentIndex(), 0);
    EXPECT_EQ(again.DateColumnCombobox->currentIndex(), 1);
    EXPECT_EQ(again.HospitalCodeColumnCombobox->currentIndex(), 2);
    EXPECT_EQ(again.TimeColumnCombobox->currentIndex(), -1);
    EXPECT_EQ(again.ResultColumnCombobox->currentIndex(), 12);
    EXPECT_TRUE(crashes.isEmpty());
}

TEST_F(SettingsWindowTest, TheFileAfterASaveByteForByte) {
    TMainForm& form = showOnScreen();
    // Worked example: left 100 plus width 1340 gives 1440, top 50 plus height 780 gives 830, as in
    // the NormPos lines below.
    form.setGeometry(100, 50, 1340, 780);
    form.LoginEdit->setText(u8("สมชาย"));
    form.PasswordEdit->setText(QStringLiteral("secret"));
    form.Memo1->setPlainText(QStringLiteral("line one\nline two"));
    form.DateColumnCombobox->setCurrentIndex(4);
    closeForm();

    // Every line ends in CRLF. There is no key for the time column or the token memo, and Memo2 is
    // written with Count=0 though nothing touched it.
    const QByteArray expected = "[MainForm]\r\n"
                                "FormVersion=0\r\n"
                                "ShowCmd=1\r\n"
                                "Flags=0\r\n"
                                "PixelsPerInch=96\r\n"
                                "MinMaxPos(1920x1080)=-1,-1,-1,-1\r\n"
                                "MinMaxPos=-1,-1,-1,-1\r\n"
                                "NormPos(1920x1080)=100,50,1440,830\r\n"
                                "NormPos=100,50,1440,830\r\n"
                                "LoginEdit_Text=\xCA\xC1\xAA\xD2\xC2\r\n" // Thai in the ANSI code page
                                "HospitalCodeEdit_Text=\r\n"
                                "PasswordEdit_Text=secret\r\n"
                                "CIDColumnCombobox_ItemIndex=-1\r\n"
                                "DateColumnCombobox_ItemIndex=4\r\n"
                                "HospitalCodeColumnCombobox_ItemIndex=-1\r\n"
                                "ResultColumnCombobox_ItemIndex=-1\r\n"
                                "\r\n"
                                "[MainForm\\Memo1_Lines]\r\n"
                                "Item0=line one\r\n"
                                "Item1=line two\r\n"
                                "Count=2\r\n"
                                "\r\n"
                                "[MainForm\\Memo2_Lines]\r\n"
                                "Count=0\r\n"
                                "\r\n";
    EXPECT_EQ(sabrel::test::readFileBytes(settingsPath()), expected);
    // The saved file must give no read permission to group or others.
    EXPECT_EQ(QFile::permissions(settingsPath()) & (QFile::ReadGroup | QFile::ReadOther), 0);

    // A memo of fewer lines removes the items an earlier save left.
    TMainForm& again = showOnScreen();
    // Restored from NormPos: 1440 - 100 = 1340 and 830 - 50 = 780.
    EXPECT_EQ(again.geometry(), QRect(100, 50, 1340, 780));
    again.Memo1->setPlainText(QStringLiteral("only"));
    closeForm();
    // Only Item0 and Count=1 are left in the section.
    EXPECT_TRUE(sabrel::test::readFileBytes(settingsPath())
                    .contains("[MainForm\\Memo1_Lines]\r\nItem0=only\r\nCount=1\r\n\r\n"));
}

TEST_F(SettingsWindowTest, FormVersionBelowZeroRestoresNothing) {
    // A negative FormVersion makes the window ignore the stored position and login alike.
    sabrel::test::writeFileBytes(
        settingsPath(), "[MainForm]\r\nFormVersion=-1\r\nNormPos=10,20,1350,800\r\nLoginEdit_Text=nurse\r\n");
    TMainForm& form = showOnScreen();
    EXPECT_TRUE(form.LoginEdit->text().isEmpty());
    EXPECT_NE(form.geometry().topLeft(), QPoint(10, 20));
    closeForm();
    const QByteArray saved = sabrel::test::readFileBytes(settingsPath());
    // The closing save still rewrites the section, with FormVersion=0 and the now empty login
    // field.
    EXPECT_TRUE(saved.startsWith("[MainForm]\r\nFormVersion=0\r\n")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("LoginEdit_Text=\r\n"));
    EXPECT_TRUE(crashes.isEmpty());
}

// A stored placement value that is no integer stops the restore with a message; the closing save then
// writes "FormVersion" alone and leaves the bad value where it is.
TEST_F(SettingsWindowTest, ABadShowCmdStopsTheRestore) {
    sabrel::test::writeFileBytes(settingsPath(),
                                 "[MainForm]\r\nFormVersion=0\r\nShowCmd=abc\r\nLoginEdit_Text=nurse\r\n");
    TMainForm& form = showOnScreen();
    // The restore stops at ShowCmd, so LoginEdit, stored after it, is never applied.
    EXPECT_EQ(crashes, QStringList{QStringLiteral("'abc' is not a valid integer value")});
    EXPECT_TRUE(form.LoginEdit->text().isEmpty());
    form.LoginEdit->setText(QStringLiteral("someone else"));
    closeForm();
    // The file keeps "nurse" though the field now holds another name, and it gains a closing blank
    // line.
    EXPECT_EQ(sabrel::test::readFileBytes(settingsPath()),
              "[MainForm]\r\nFormVersion=0\r\nShowCmd=abc\r\nLoginEdit_Text=nurse\r\n\r\n");
}

TEST_F(SettingsWindowTest, APlacementFromAnotherPixelsPerInchIsNotApplied) {
    // The placement was stored at 144 pixels per inch, so it is applied only on a screen of the
    // same density.
    const QByteArray stored = "[MainForm]\r\nPixelsPerInch=144\r\nNormPos=10,20,1350,800\r\n";
    sabrel::test::writeFileBytes(settingsPath(), stored);
    EXPECT_NE(showOnScreen(96).geometry().topLeft(), QPoint(10, 20));
    closeForm();

    sabrel::test::writeFileBytes(settingsPath(), stored);
    EXPECT_EQ(showOnScreen(144).geometry().topLeft(), QPoint(10, 20));
}

TEST_F(SettingsWindowTest, AReadOnlyFileIsReadAndNeverWritten) {
    const QByteArray stored = "[MainForm]\r\nLoginEdit_Text=nurse\r\n";
    sabrel::test::writeFileBytes(settingsPath(), stored);
    // With no write bit for anyone, the closing save cannot change the file, and the test expects
    // that to pass without a crash message.
    QFile::setPermissions(settingsPath(), QFile::ReadOwner | QFile::ReadGroup);
    TMainForm& form = showOnScreen();
    EXPECT_EQ(form.LoginEdit->text(), QStringLiteral("nurse"));
    form.LoginEdit->setText(QStringLiteral("changed"));
    closeForm();
    EXPECT_EQ(sabrel::test::readFileBytes(settingsPath()), stored);
    EXPECT_TRUE(crashes.isEmpty());
}

} // namespace
