/*
 * Tests IniFile and IniDocument against real files in a temporary folder. It covers how values are
 * read past comments, blanks and odd line ends, how writes edit the file in place and what layout
 * they leave, and how the file's encoding, mode and untouched bytes survive a rewrite. Each test
 * writes raw bytes with put, opens an IniFile on path() and compares what comes back, or the
 * file's bytes afterwards. Writes go through a renamed replacement file. The tests check that
 * failed writes, read-only files, oversized files and anything that is not a regular file leave
 * the old bytes and no stray files behind.
 */
#include "platform/settings/IniFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TestText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

using namespace sabrel::settings;

namespace {

// Byte strings with zero bytes inside, sized by the literal.
template <std::size_t N> QByteArray raw(const char (&s)[N]) {
    // N counts the literal's closing zero, so N - 1 is its length; raw("a\0b") gives three bytes
    // where the const char* constructor would stop at the first zero.
    return QByteArray(s, qsizetype(N - 1));
}

// The file's inode number, or 0 when stat fails, so two failed lookups would compare equal.
ino_t inode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

int modeBits(const QString& path) {
    // In Qt's permission flags the owner bits sit at 0x7000, the current user's at 0x0700, group
    // at 0x0070 and other at 0x0007; the user bits are masked out so only owner, group and other
    // are compared.
    constexpr int kOwnerGroupOther = 0x7000 | 0x0070 | 0x0007;
    return int(QFileInfo(path).permissions()) & kOwnerGroupOther;
}

// Each test gets a fresh QTemporaryDir, removed with the fixture, so no test sees another test's
// storage.ini.
class IniFileTest : public ::testing::Test {
protected:
    QString path() const { return dir_.filePath(QStringLiteral("storage.ini")); }

    void put(const QByteArray& bytes) const { sabrel::test::writeFileBytes(path(), bytes); }
    // Reads the whole file as raw bytes, so comparisons cover line ends, byte-order marks and the
    // closing blank line.
    QByteArray bytes() const { return sabrel::test::readFileBytes(path()); }

    QTemporaryDir dir_;
};

// One file with everything the reader has to get past: text before the first section, comments, blanks
// and control characters around keys and values, mixed line ends, case differences and a repeated section.
const QByteArray kMixed = "Orphan=before any section\r\n"
                          "[Main]\r\n"
                          "  Login =  somchai  \r\n"
                          "; Password=commented out\r\n"
                          "\tPassword\t=\x01secret\x01\n"
                          "Spaced Key = a = b\r"
                          "Empty=\r\n"
                          "no equals sign here\r\n"
                          "Code=first\r\n"
                          "Code=second\r\n"
                          "\r\n"
                          "  [ Other ]  \r\n"
                          "Key=\xA0value\xA0\r\n" // a no-break space is not trimmed
                          "\r\n"
                          "[MAIN]\r\n"
                          "Late=merged\r\n";

TEST_F(IniFileTest, ReadsValuesByTheTrimmingAndCaseRules) {
    put(kMixed);
    IniFile ini(path());
    // From kMixed: keys and values lose blanks and control characters at their ends but keep
    // U+00A0, and section and key names match ignoring case. A value runs from the first '=' to
    // the line end, so it may hold more '=', and a lone CR also ends a line. The first of two
    // equal keys wins. A key before any section, a line without '=' and a line starting with ';'
    // are not keys, and the second [MAIN] adds to Main. nullopt means absent, while Empty= exists
    // with an empty value.
    struct Case {
        const char* section;
        const char* key;
        std::optional<QString> value;
    } cases[] = {
        {"Main", "Login", QStringLiteral("somchai")},
        {"main", "LOGIN", QStringLiteral("somchai")},
        {"Main", "Password", QStringLiteral("secret")},
        {"Main", "Spaced Key", QStringLiteral("a = b")},
        {"Main", "Empty", QString()},
        {"Main", "Code", QStringLiteral("first")},
        {"Main", "Late", QStringLiteral("merged")},
        {"Main", "Orphan", std::nullopt},
        {"Main", "no equals sign here", std::nullopt},
        {"Main", "; Password", std::nullopt},
        {"Other", "Key", QString::fromUtf8("\u00A0value\u00A0")},
        {"Missing", "Login", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        // value, valueExists and readString must agree: readString gives the fallback exactly when
        // value is nullopt.
        EXPECT_EQ(ini.value(c.section, c.key), c.value);
        EXPECT_EQ(ini.valueExists(c.section, c.key), c.value.has_value());
        EXPECT_EQ(ini.readString(c.section, c.key, QStringLiteral("fallback")),
                  c.value.value_or(QStringLiteral("fallback")));
    }
    // Section names also match ignoring case and the blanks inside the brackets; Orphan is only a
    // key outside any section.
    EXPECT_TRUE(ini.sectionExists(QStringLiteral("other")));
    EXPECT_FALSE(ini.sectionExists(QStringLiteral("Orphan")));
    // keys lists both Code lines in file order and ends with Late from the second [MAIN] block, so
    // duplicates and merged blocks both show.
    EXPECT_EQ(ini.keys(QStringLiteral("main")),
              QStringList({"Login", "Password", "Spaced Key", "Empty", "Code", "Code", "Late"}));
}

TEST_F(IniFileTest, WritesInPlaceAtSectionEndsAndAtFileEnd) {
    using Edit = std::function<void(IniFile&)>;
    // before is written as it stands, edit runs on a fresh IniFile, and after is the whole file
    // byte for byte.
    struct Case {
        const char* name;
        QByteArray before; // "<missing>": no file
        Edit edit;
        QByteArray after;
    } cases[] = {
        {"a new file", "<missing>", [](IniFile& f) { f.writeString("Main", "Login", "somchai"); },
         "[Main]\r\nLogin=somchai\r\n\r\n"},
        {"a replaced key keeps its place and its spelling; comments and the lines before stay",
         "; kept\r\n[Main]\r\n  LOGIN = old \r\n; note\r\nCode=1\r\n\r\n",
         [](IniFile& f) { f.writeString("main", "login", "new"); },
         "; kept\r\n[Main]\r\nLOGIN=new\r\n; note\r\nCode=1\r\n\r\n"},
        {"a new key goes to the end of its section, before the blank line",
         "[Main]\r\nA=1\r\n\r\n\r\n[Other]\r\nB=2\r\n",
         [](IniFile& f) {
             // The second write lands in Other after B=2. The rewrite leaves one blank line after
             // each section, so the two blank lines after A=1 become one and Other gains a closing
             // blank line.
             f.writeString("Main", "C", "3");
             f.writeString("Other", "D", "4");
         },
         "[Main]\r\nA=1\r\nC=3\r\n\r\n[Other]\r\nB=2\r\nD=4\r\n\r\n"},
        {"a new section goes to the end", "[Main]\r\nA=1\r\n\r\n",
         [](IniFile& f) { f.writeString("Main\\Memo1_Lines", "Item0", "x"); },
         "[Main]\r\nA=1\r\n\r\n[Main\\Memo1_Lines]\r\nItem0=x\r\n\r\n"},
        {"values go out as they are", "<missing>",
         [](IniFile& f) {
             // Values go out with no trimming, quoting or escaping, so blanks, quotes, ';' and '='
             // are written as given.
             f.writeString("S", "Blanks", "  both ends  ");
             f.writeString("S", "Quote", "\"q\";x=y");
         },
         "[S]\r\nBlanks=  both ends  \r\nQuote=\"q\";x=y\r\n\r\n"},
        {"a line break in a value cannot make a line of its own", "<missing>",
         [](IniFile& f) { f.writeString("S", "K", "a\r\n[Evil]\nX=1"); }, "[S]\r\nK=a  [Evil] X=1\r\n\r\n"},
        {"a deleted key leaves no gap", "[S]\r\nA=1\r\n\r\nB=2\r\n\r\n[T]\r\nb=3\r\n",
         [](IniFile& f) {
             // Section and key match ignoring case, so "s"/"b" removes B=2 from S, not b=3 from T.
             // A missing key changes nothing, and the blank lines inside S fold into the one that
             // closes it.
             f.deleteKey("s", "b");
             f.deleteKey("S", "Missing");
         },
         "[S]\r\nA=1\r\n\r\n[T]\r\nb=3\r\n\r\n"},
    };
    // The file is removed first so the "<missing>" cases create it. In the line-break case, CR and
    // LF each become a blank, so "a\r\n[Evil]\nX=1" is written as "a  [Evil] X=1" and no section
    // of its own appears.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        if (c.before != "<missing>")
            put(c.before);
        IniFile ini(path());
        c.edit(ini);
        EXPECT_EQ(bytes(), c.after);
    }
}

// The writer keeps the outer blanks of " pass word ", as the write cases show, but the reader
// trims them, so only "pass word" comes back.
TEST_F(IniFileTest, BlanksAroundAValueAreLostOnTheWayBack) {
    IniFile ini(path());
    ini.writeString("S", "Password", " pass word ");
    EXPECT_EQ(ini.readString("S", "Password", {}), QStringLiteral("pass word"));
}

// IniFile keeps no copy between calls: each call reads the file again, so a section appended from
// outside is seen by the next read and kept by the next write.
TEST_F(IniFileTest, RereadsTheFileBeforeEveryReadAndWrite) {
    IniFile ini(path());
    ini.writeString("S", "A", "1");
    // Overwrites the file with its current bytes plus a section, as another writer would.
    put(bytes() + "[T]\r\nB=2\r\n");
    EXPECT_EQ(ini.readString("T", "B", {}), QStringLiteral("2"));
    ini.writeString("S", "C", "3");
    // C joins the end of S, before T, and T gets the closing blank line that every rewrite adds.
    EXPECT_EQ(bytes(), QByteArray("[S]\r\nA=1\r\nC=3\r\n\r\n[T]\r\nB=2\r\n\r\n"));
}

// Thai letters are 0xA1.. in Windows-874: "สมชาย" is CA C1 AA D2 C2.
TEST_F(IniFileTest, KeepsTheEncodingTheFileCameIn) {
    // Old holds the first two letters in each file's own encoding; New and Other are then written
    // in that same encoding, with the byte-order mark kept.
    const QString thai = QString::fromUtf8("สมชาย");
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after; // after writing New=<thai> and Other=中
    } cases[] = {
        {"ANSI code page", "[S]\r\nOld=\xCA\xC1\r\n",
         "[S]\r\nOld=\xCA\xC1\r\nNew=\xCA\xC1\xAA\xD2\xC2\r\nOther=?\r\n\r\n"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF[S]\r\nOld=\xE0\xB8\xAA\xE0\xB8\xA1\r\n",
         "\xEF\xBB\xBF[S]\r\nOld=\xE0\xB8\xAA\xE0\xB8\xA1\r\nNew="
         "\xE0\xB8\xAA\xE0\xB8\xA1\xE0\xB8\x8A\xE0\xB8\xB2"
         "\xE0\xB8\xA2\r\nOther=\xE4\xB8\xAD\r\n\r\n"},
        {"UTF-16 LE with its mark", raw("\xFF\xFE[\0S\0]\0\r\0\n\0O\0l\0d\0=\0\x2A\x0E\x21\x0E"),
         raw("\xFF\xFE[\0S\0]\0\r\0\n\0O\0l\0d\0=\0\x2A\x0E\x21\x0E\r\0\n\0"
             "N\0e\0w\0=\0\x2A\x0E\x21\x0E\x0A\x0E\x32\x0E\x22\x0E\r\0\n\0"
             "O\0t\0h\0e\0r\0=\0\x2D\x4E\r\0\n\0\r\0\n\0")},
        {"UTF-16 BE with its mark", raw("\xFE\xFF\0[\0S\0]\0\n\0O\0l\0d\0=\x0E\x2A\x0E\x21"),
         raw("\xFE\xFF\0[\0S\0]\0\r\0\n\0O\0l\0d\0=\x0E\x2A\x0E\x21\0\r\0\n"
             "\0N\0e\0w\0=\x0E\x2A\x0E\x21\x0E\x0A\x0E\x32\x0E\x22\0\r\0\n"
             "\0O\0t\0h\0e\0r\0=\x4E\x2D\0\r\0\n\0\r\0\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.before);
        IniFile ini(path());
        // The stored letters decode the same from every encoding.
        EXPECT_EQ(ini.readString("S", "Old", {}), thai.left(2));
        ini.writeString("S", "New", thai);
        ini.writeString("S", "Other", QString::fromUtf8("中"));
        // In Windows-874, 中 has no byte and goes out as '?'. Lines are written with CR LF, so the
        // lone LF after [S] in the UTF-16 BE file becomes CR LF.
        EXPECT_EQ(bytes(), c.after);
        // The written text decodes back to the same string.
        EXPECT_EQ(ini.readString("S", "New", {}), thai);
    }
}

// A file that IniFile creates gets read and write for its owner only; a later rewrite of an
// existing file carries over the mode it had, here owner read-write plus group and other read.
TEST_F(IniFileTest, ANewFileIsForItsOwnerOnlyAndAnExistingFileKeepsItsMode) {
    IniFile ini(path());
    ini.writeString("S", "Password", "secret");
    EXPECT_EQ(modeBits(path()), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    QFile(path()).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                 QFileDevice::ReadOther);
    ini.writeString("S", "Password", "changed");
    EXPECT_EQ(modeBits(path()), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ReadGroup | QFileDevice::ReadOther));
}

TEST_F(IniFileTest, ReplacesTheFileThroughARenameAndLeavesNoTemporaryFile) {
    const QByteArray original = "[S]\r\nA=1\r\n";
    put(original);
    // A handle held open on the original keeps its inode: a file rewritten in place would show the new
    // content through it, a renamed replacement leaves it as it was.
    QFile held(path());
    // The handle must be open before the first write so that it holds the original inode.
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    const ino_t inodeBefore = inode(path());
    IniFile ini(path());
    // Five writes, each a full replacement of the file.
    for (int i = 0; i < 5; ++i)
        ini.writeString("S", QStringLiteral("K%1").arg(i), "v");
    EXPECT_NE(inode(path()), inodeBefore);
    EXPECT_EQ(held.readAll(), original);
    // Each write saw the result of the one before, so all five keys follow A in order.
    EXPECT_EQ(ini.keys("S"), QStringList({"A", "K0", "K1", "K2", "K3", "K4"}));
    // Hidden and System are included so that leftover temporary files, dot-files among them, would
    // be listed.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"storage.ini"});
}

TEST_F(IniFileTest, AReadOnlyFileIsReadButNeverWritten) {
    const QByteArray content = "[S]\r\nA=1\r\n";
    put(content);
    // Read permission only, with no write bit for anyone, so every edit must be refused.
    QFile(path()).setPermissions(QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    IniFile ini(path());
    ini.writeString("S", "A", "2");
    ini.writeString("S", "B", "3");
    // Replace, add and delete are all refused; the file stays untouched and no temporary file is
    // left.
    ini.deleteKey("S", "A");
    EXPECT_EQ(bytes(), content);
    EXPECT_EQ(ini.readString("S", "A", {}), QStringLiteral("1"));
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{"storage.ini"});
}

TEST_F(IniFileTest, AFailedWriteIsSilent) {
    // A regular file where the folder should be: nothing can be created beneath it.
    put("not a folder");
    // The folder of this path is a regular file, so neither the settings file nor a temporary file
    // can be created.
    IniFile ini(path() + QStringLiteral("/storage.ini"));
    ini.writeString("S", "A", "1");
    // The write failed without throwing, and the read falls back because there is no file to read.
    EXPECT_EQ(ini.readString("S", "A", QStringLiteral("none")), QStringLiteral("none"));
    EXPECT_EQ(bytes(), QByteArray("not a folder"));
}

// Sorted by name so the list compares in a fixed order.
QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// A full disk or a file size limit cuts a write short. The old file must come through byte for byte: once
// a 125-byte file was renamed over by an empty one, or cut at the limit mid-line.
const QByteArray kStored = "[MainForm]\r\nLoginEdit_Text=somchai\r\nHospitalCodeEdit_Text=10670\r\n"
                           "PasswordEdit_Text=secret\r\nResultColumnCombobox_ItemIndex=4\r\n";

TEST_F(IniFileTest, AWriteCutShortByAFileSizeLimitKeepsTheOldFile) {
    put(kStored);
    rlimit before{};
    // Saved so the limit can be put back for the rest of the test run.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // SIGXFSZ at its default action would end the process at the limit; the writer must not let it.
    std::signal(SIGXFSZ, SIG_DFL);
    // The soft limit is set to kStored's size, so any write that would make a file longer fails;
    // the hard limit is kept so the old soft limit can be restored.
    const rlimit limit{rlim_t(kStored.size()), before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    IniFile ini(path());
    // edit reports success, unlike writeString; 300 more characters make the file longer than the
    // limit.
    const bool written =
        ini.edit([](IniDocument& doc) { doc.setValue("MainForm", "Memo1", QString(300, u'x')); });
    // The silent form, with a longer value, also hits the limit.
    ini.writeString("MainForm", "LoginEdit_Text", "someone else with a longer name");
    // Restored before the checks, since the limit holds for the whole process.
    setrlimit(RLIMIT_FSIZE, &before);

    EXPECT_FALSE(written);
    // storage.ini still has kStored's bytes, and the cut-short replacement is gone.
    EXPECT_EQ(bytes(), kStored);
    EXPECT_EQ(filesIn(dir_.path()), QStringList{"storage.ini"});
}

TEST_F(IniFileTest, AWriteOnAFullFileSystemKeepsTheOldFile) {
    // A 64 KiB file system is mounted over the test folder; the test is skipped where it cannot be
    // mounted.
    sabrel::test::ScratchMount disk(dir_.path(), "size=64k");
    if (!disk.mounted())
        GTEST_SKIP() << "no small file system here: " << disk.why();
    // Written after mounting, so the file lives on the small file system.
    put(kStored);
    {
        // Everything that is left.
        QFile filler(dir_.filePath("filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        // Writes 4 KiB blocks until a write or flush fails, that is, until the file system is
        // full.
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    IniFile ini(path());
    // 8192 characters cannot fit in the space left.
    EXPECT_FALSE(ini.edit([](IniDocument& doc) { doc.setValue("MainForm", "Memo1", QString(8192, u'x')); }));
    EXPECT_EQ(bytes(), kStored);
    EXPECT_EQ(filesIn(dir_.path()), QStringList({"filler", "storage.ini"}));

    // Room again: the same write goes through.
    QFile::remove(dir_.filePath("filler"));
    // The same edit succeeds once there is space, so the failure left nothing in ini that blocks
    // later writes.
    EXPECT_TRUE(ini.edit([](IniDocument& doc) { doc.setValue("MainForm", "Memo1", QString(8192, u'x')); }));
    EXPECT_EQ(ini.readString("MainForm", "Memo1", {}).size(), 8192);
}

// Only a regular file of at most 16 MiB is a settings file. A FIFO once blocked the first show for good, a
// link to /dev/zero was read until memory ran out. Neither is written either.
TEST_F(IniFileTest, WhatIsNoRegularFileOfAtMost16MiBReadsAsEmptyAndIsNeverWritten) {
    // make builds the entry at the path; unchanged tells whether it is still there as made after
    // the read and the write.
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        std::function<bool(const QString&)> unchanged;
    } cases[] = {
        {"a FIFO", [](const QString& p) { ASSERT_EQ(mkfifo(QFile::encodeName(p).constData(), 0600), 0); },
         [](const QString& p) {
             struct stat st {};
             // lstat, not stat, so the FIFO itself is looked at and is never opened.
             return ::lstat(QFile::encodeName(p).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
         }},
        {"a link to /dev/zero", [](const QString& p) { ASSERT_TRUE(QFile::link("/dev/zero", p)); },
         [](const QString& p) { return QFileInfo(p).symLinkTarget() == "/dev/zero"; }},
        {"a folder", [](const QString& p) { ASSERT_TRUE(QDir().mkdir(p)); },
         [](const QString& p) { return QFileInfo(p).isDir(); }},
        {"a file one byte over 16 MiB",
         [](const QString& p) {
             sabrel::test::writeFileBytes(p, kStored);
             // resize pads with zero bytes after kStored, up to one byte past kMaxSize.
             ASSERT_TRUE(QFile(p).resize(IniFile::kMaxSize + 1));
         },
         [](const QString& p) {
             return QFileInfo(p).size() == IniFile::kMaxSize + 1 &&
                    sabrel::test::readFileBytes(p).startsWith(kStored);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left, whether a folder or a file, link or FIFO.
        QDir(path()).removeRecursively();
        QFile::remove(path());
        c.make(path());
        IniFile ini(path());
        alarm(20); // a read that blocks ends the test here, by SIGALRM
        // Each case reads as if there were no settings file, so the fallback comes back.
        EXPECT_EQ(ini.readString("MainForm", "LoginEdit_Text", "none"), "none");
        ini.writeString("MainForm", "LoginEdit_Text", "written");
        // Both calls returned, so the alarm is cancelled.
        alarm(0);
        EXPECT_TRUE(c.unchanged(path()));
    }
}

TEST_F(IniFileTest, AFileOfExactly16MiBIsRead) {
    QByteArray content = kStored + "; ";
    // The padding leaves room for the closing CR LF: kStored plus "; " plus the x's plus "\r\n"
    // adds up to exactly kMaxSize.
    content += QByteArray(IniFile::kMaxSize - content.size() - 2, 'x') + "\r\n";
    ASSERT_EQ(content.size(), IniFile::kMaxSize);
    put(content);
    IniFile ini(path());
    EXPECT_EQ(ini.readString("MainForm", "LoginEdit_Text", {}), "somchai");
    // "other" is two characters shorter than the stored login value, and the rewrite adds a
    // two-byte closing blank line, so the file stays at kMaxSize and is read again.
    ini.writeString("MainForm", "LoginEdit_Text", "other");
    EXPECT_EQ(ini.readString("MainForm", "LoginEdit_Text", {}), "other");
}

// Bytes that the file's encoding does not define, in lines that no write touches, go back out as they
// came; they used to come back as '?'.
TEST_F(IniFileTest, LinesNoWriteTouchesKeepTheirBytes) {
    // Lines the write does not change go back out byte for byte, even bytes their encoding cannot
    // decode; the rewrite only adds the blank line that closes each section.
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after; // after writing MainForm/LoginEdit_Text=new
    } cases[] = {
        {"Windows-874 with bytes it leaves undefined",
         "; \xDB\xFF "
         "comment\r\n[Other\xFC]\r\nK\xDE=v\xFD\r\n\r\n[MainForm]\r\nLoginEdit_Text=old\r\nTheme=\xFE\r\n",
         "; \xDB\xFF "
         "comment\r\n[Other\xFC]\r\nK\xDE=v\xFD\r\n\r\n[MainForm]\r\nLoginEdit_Text=new\r\nTheme="
         "\xFE\r\n\r\n"},
        {"UTF-8 with sequences that are not UTF-8",
         "\xEF\xBB\xBF[Other]\r\nK=\xC3\x28\xFF\r\n[MainForm]\r\nLoginEdit_Text=old\r\n\xE0\xB8=cut\r\n",
         "\xEF\xBB\xBF[Other]\r\nK=\xC3\x28\xFF\r\n\r\n[MainForm]\r\nLoginEdit_Text=new\r\n\xE0\xB8="
         "cut\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.before);
        IniFile ini(path());
        // Only the LoginEdit_Text line is rebuilt.
        ini.writeString("MainForm", "LoginEdit_Text", "new");
        EXPECT_EQ(bytes(), c.after);
    }
}

// The first serialize settles kMixed's layout, with CR LF line ends and one blank line after each
// section. A second pass must give the same bytes and keep Main's seven entries, the duplicate
// Code and the merged Late included.
TEST(IniDocument, SerializingAgainChangesNothing) {
    const QByteArray once = IniDocument::parse(kMixed).serialize();
    EXPECT_EQ(IniDocument::parse(once).serialize(), once);
    EXPECT_EQ(IniDocument::parse(once).entries(u"main").size(), 7);
}

} // namespace
