/*
 * Tests how settingsFilePath chooses where storage.ini goes. It picks the program folder when that
 * folder can be written; otherwise it picks the user's configuration folder, which it creates.
 * Both folders lie under a temporary root, and SetUp creates only the program folder, so the user
 * folder exists only if settingsFilePath made it.
 */
#include "platform/settings/SettingsLocation.h"
#include "tests/support/ScratchMount.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

using sabrel::settings::settingsFilePath;

namespace {

class SettingsLocationTest : public ::testing::Test {
protected:
    QString programFolder() const { return root_.filePath("program"); }
    QString userFolder() const { return root_.filePath("home/.config/Sabrel"); }

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(programFolder())); }

    // Files cannot be created in the program folder: for root only a read-only file system says so.
    bool lockProgramFolder() {
        // Without root, taking away the owner's write bit is enough.
        if (geteuid() != 0)
            return QFile::setPermissions(programFolder(), QFile::ReadOwner | QFile::ExeOwner);
        mount_ = std::make_unique<sabrel::test::ScratchMount>(programFolder(), "size=64k", true);
        return mount_->mounted();
    }

    QTemporaryDir root_;
    std::unique_ptr<sabrel::test::ScratchMount> mount_;
};

TEST_F(SettingsLocationTest, BesideTheProgramWhereItsFolderCanBeWritten) {
    EXPECT_EQ(settingsFilePath(programFolder(), userFolder()), programFolder() + "/storage.ini");
    EXPECT_TRUE(
        QDir(programFolder()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        << "the look at the folder leaves nothing behind";
    // Where the program folder will do, the user folder is not created.
    EXPECT_FALSE(QFileInfo::exists(userFolder()));
}

TEST_F(SettingsLocationTest, InTheUsersConfigurationFolderWhereItCannot) {
    if (!lockProgramFolder())
        GTEST_SKIP() << "cannot make a folder unwritable here";
    EXPECT_EQ(settingsFilePath(programFolder(), userFolder()), userFolder() + "/storage.ini");
    EXPECT_TRUE(QFileInfo(userFolder()).isDir());
    // Write permission goes back so that QTemporaryDir can remove the tree.
    QFile::setPermissions(programFolder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
