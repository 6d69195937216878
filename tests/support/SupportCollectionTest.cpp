#include "support/Profiler.h"
#include "support/SupportArchive.h"
#include "testkit/TestHelpers.h"

#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using testing_support::readFile;
using testing_support::writeFile;

unsigned modeOf(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

/// Every entry below `folder`, relative to it, links and hidden ones included.
QStringList entriesOf(const QString& folder) {
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(folder).relativeFilePath(it.next());
    return entries;
}

/// Every entry below `folder` (the folder too) with its mode and content.
QStringList treeOf(const QString& folder) {
    QStringList tree{u". %1"_s.arg(modeOf(folder), 0, 8)};
    for (const QString& entry : entriesOf(folder)) {
        const QString path = folder + u'/' + entry;
        tree << u"%1 %2 %3"_s.arg(entry).arg(modeOf(path), 0, 8).arg(QString::fromUtf8(readFile(path)));
    }
    tree.sort();
    return tree;
}

class SupportCollection : public ::testing::Test {
  protected:
    void SetUp() override {
        const QString root = dir.path();
        sources.userPreferencesFolder = root + u"/config"_s;
        sources.preferencesFile = root + u"/config/Norvane/Graflink.conf"_s;
        sources.machinePreferencesFolder = root + u"/etc"_s;
        sources.userLogsFolder = root + u"/state/Logs"_s;
        sources.machineSupportFolder = root + u"/share/Norvane"_s;
        sources.diagnosticReportsFolders = {root + u"/state/DiagnosticReports"_s, root + u"/crash"_s};
        sources.crashReporterFolders = {root + u"/state/CrashReporter"_s}; // missing
        sources.systemLogFolder = root + u"/log"_s;
        sources.systemLogNames = {u"syslog"_s, u"syslog.1"_s};
        sources.journalProgram = script(u"journal"_s, "echo 'Dec 07 journal line'");
        sources.dmiFolder = root + u"/dmi"_s;
        sources.osReleaseFile = root + u"/os-release"_s;
        sources.listCpuProgram =
            script(u"lscpu"_s, R"(echo '{"lscpu": [{"field": "CPU(s):", "data": "2", "children": null}]}')");
        sources.listBlockDevicesProgram = u"/nonexistent/lsblk"_s;

        writeFile(sources.preferencesFile, "[General]\nSupportUploadApplicationKey=K005secret\n"
                                           "AppleScriptsFolderPath=/home/op/actions\n");
        writeFile(sources.userPreferencesFolder + u"/com.norvanemedia.Graflink.plist"_s,
                  R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>SupportUploadApplicationKey</key><string>K005secret</string>
<key>AppleScriptsFolderPath</key><string>/home/op/actions</string></dict></plist>)");
        writeFile(sources.userPreferencesFolder + u"/com.aja.devicesettings.plist"_s, "aja");
        writeFile(sources.userLogsFolder + u"/Graflink/Graflink.log"_s, "log line");
        QFile::link(u"/etc/hostname"_s, sources.userLogsFolder + u"/outside"_s);
        writeFile(sources.machineSupportFolder + u"/Graflink/actions.txt"_s, "a");
        writeFile(sources.machineSupportFolder + u"/Vistacast Node/Node 1/Vistacast Node 1.app/big"_s, "x");
        writeFile(sources.diagnosticReportsFolders[0] + u"/old/graflink-1.crash"_s, "crash");
        writeFile(sources.systemLogFolder + u"/syslog"_s, "system log");
        writeFile(sources.dmiFolder + u"/sys_vendor"_s, "Acme\n");
        writeFile(sources.dmiFolder + u"/product_name"_s, "Rack 1U\n");
        writeFile(sources.osReleaseFile, "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
        // What the operator attaches, and presets: secrets in every format that is copied.
        writeFile(root + u"/mine/scores.graflink"_s, R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CGServerPassword</key><string>cg-secret</string>
<key>sourceURLString</key><string>https://feed:url-secret@feeds.example/s.xml</string></dict></plist>)");
        writeFile(root + u"/mine/damaged.cgds"_s, "<?xml version=\"1.0\"?><plist><dict><key>pa");
        writeFile(sources.machineSupportFolder + u"/Streaming Presets/p.json"_s,
                  R"({"name":"Main","server":{"authToken":"json-secret","port":1935}})");
        writeFile(sources.machineSupportFolder + u"/Streaming Presets/encoder.ini"_s,
                  "[output]\nstream_key = ini-secret\nbitrate=6000\n");
    }

    QString script(const QString& name, const QByteArray& body) {
        const QString path = dir.filePath(u"bin/"_s + name);
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QTemporaryDir dir;
    SupportSources sources;
};

TEST_F(SupportCollection, GathersEverySourceThatIsThereAndSkipsTheRest) {
    struct Case {
        const char* elevation; // the administrator-rights program: a script's body, or none
        bool journalRead;
    } cases[] = {{nullptr, true}, {"exec \"$@\"", true}, {"exit 126", false}};
    int run = 0;
    for (const Case& c : cases) {
        sources.elevationProgram = c.elevation ? script(u"pkexec%1"_s.arg(run), c.elevation) : QString();
        Profiler profiler(sources);
        QSignalSpy warned(&profiler, &Profiler::warning);
        QSignalSpy done(&profiler, &Profiler::gathered);
        profiler.request().problemDescription = u"Lower third froze"_s;
        profiler.request().filesInvolved = {dir.filePath(u"mine/scores.graflink"_s),
                                            dir.filePath(u"mine/damaged.cgds"_s)};
        const QString folder = dir.filePath(u"out%1/Support"_s.arg(run++));
        ASSERT_TRUE(profiler.gatherIntoFolder(folder));
        ASSERT_TRUE(done.wait(20000));
        const QStringList found = entriesOf(folder);

        for (const char* expected :
             {"User Logs/Graflink/Graflink.log", "Graflink/actions.txt", "Streaming Presets/p.json",
              "Applications Support Files", "Diagnostic Reports/graflink-1.crash",
              "Files Involved/scores.graflink", "com.aja.devicesettings.plist", "Graflink.conf",
              "User Preferences/com.norvanemedia.Graflink.plist", "syslog", "System Profile.plist",
              "Support Request.json"})
            EXPECT_TRUE(found.contains(QString::fromLatin1(expected))) << expected;
        // Each machine-wide folder once; a damaged settings file is left out rather than sent as it is.
        for (const char* absent :
             {"CrashReporter", "StreamDeck", "Actions", "User Logs/outside",
              "Applications Support Files/Vistacast Node/Node 1/Vistacast Node 1.app",
              "Applications Support Files/Graflink", "Applications Support Files/Streaming Presets",
              "Files Involved/damaged.cgds"})
            EXPECT_FALSE(found.contains(QString::fromLatin1(absent))) << absent;
        const QStringList journals = found.filter(u"SystemLogs_"_s);
        EXPECT_EQ(journals.size(), c.journalRead ? 1 : 0) << run;
        EXPECT_EQ(warned.count(), c.journalRead ? 0 : 1);
        EXPECT_EQ(profiler.request().problemDescription.endsWith(Profiler::WarningSuffix), !c.journalRead);
        EXPECT_EQ(profiler.deviceModelName(), u"Acme Rack 1U"_s);
        EXPECT_TRUE(profiler.xmlSystemProfile().contains(u"Debian GNU/Linux 12"_s));
        EXPECT_TRUE(profiler.xmlSystemProfile().contains(u"CPU(s):"_s));
        EXPECT_TRUE(readFile(folder + u"/Support Request.json"_s).contains("Lower third froze"));

        // Secrets stay home, and the files they come from are untouched; nothing is open to others.
        const struct {
            const char* copy;
            const char* secret;
            const char* kept;
        } copies[] = {{"/Graflink.conf", "K005secret", "/home/op/actions"},
                      {"/User Preferences/com.norvanemedia.Graflink.plist", "K005secret", "/home/op/actions"},
                      {"/Files Involved/scores.graflink", "cg-secret", "CGServerPassword"},
                      {"/Files Involved/scores.graflink", "url-secret", "https://feed:***@feeds.example"},
                      {"/Streaming Presets/p.json", "json-secret", "1935"},
                      {"/Streaming Presets/encoder.ini", "ini-secret", "bitrate=6000"}};
        for (const auto& expected : copies) {
            const QByteArray copy = readFile(folder + QLatin1String(expected.copy));
            EXPECT_FALSE(copy.contains(expected.secret)) << expected.copy;
            EXPECT_TRUE(copy.contains(expected.kept)) << expected.copy << copy.toStdString();
        }
        EXPECT_TRUE(readFile(dir.filePath(u"mine/scores.graflink"_s)).contains("cg-secret"));
        EXPECT_TRUE(readFile(sources.preferencesFile).contains("K005secret"));
        EXPECT_EQ(modeOf(folder), 0700u);
        for (const QString& entry : found)
            EXPECT_EQ(modeOf(folder + u'/' + entry) & 077, 0u) << entry.toStdString();
    }
}

// Fault guarded: gathering into a folder the operator already used changed every file there to
// rw------- and put those files into the archive. Only a new or empty folder is gathered into; a
// cancelled gathering removes what it wrote and nothing else.
TEST_F(SupportCollection, GathersOnlyIntoAFolderOfItsOwn) {
    enum class Folder { InUse, Empty, New };
    const struct {
        Folder folder;
        bool cancel;
    } cases[] = {{Folder::InUse, false}, {Folder::Empty, false}, {Folder::New, true}, {Folder::Empty, true}};
    const QString quickJournal = sources.journalProgram;
    const QString slowJournal = script(u"slow-journal"_s, "sleep 30");
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(run);
        const QString folder = dir.filePath(u"work%1"_s.arg(run++));
        if (c.folder == Folder::InUse) {
            writeFile(folder + u"/run-show.sh"_s, "#!/bin/sh\n");
            QFile::setPermissions(folder + u"/run-show.sh"_s, QFile::ReadOwner | QFile::WriteOwner |
                                                                  QFile::ExeOwner | QFile::ReadOther |
                                                                  QFile::ExeOther);
            writeFile(folder + u"/.notes/show.graflink"_s, "mine");
        } else if (c.folder == Folder::Empty) {
            QDir().mkpath(folder);
            ::chmod(QFile::encodeName(folder).constData(), 0755);
        }
        const QStringList before = treeOf(folder);
        sources.journalProgram = c.cancel ? slowJournal : quickJournal;
        Profiler profiler(sources);
        QSignalSpy gathered(&profiler, &Profiler::gathered);
        QSignalSpy cancelled(&profiler, &Profiler::gatheringCancelled);
        platform::Error error;
        const bool started = profiler.gatherIntoFolder(folder, &error);
        if (c.folder == Folder::InUse) {
            EXPECT_FALSE(started);
            EXPECT_TRUE(error.localizedDescription().contains(QLatin1String("not empty")));
            EXPECT_EQ(treeOf(folder), before);
            continue;
        }
        ASSERT_TRUE(started) << error.localizedDescription().toStdString();
        EXPECT_EQ(modeOf(folder), c.folder == Folder::New ? 0700u : 0755u);
        if (c.cancel) {
            // Once the journal is being read: the copies are done by then.
            ASSERT_TRUE(testing_support::waitUntil(
                [&] { return QFileInfo::exists(folder + u"/System Profile.plist"_s); },
                std::chrono::seconds(20)));
            profiler.cancel();
            ASSERT_TRUE(cancelled.wait(20000));
            EXPECT_EQ(gathered.count(), 0);
            EXPECT_EQ(QFileInfo::exists(folder), c.folder == Folder::Empty);
            if (c.folder == Folder::Empty) {
                EXPECT_EQ(treeOf(folder), before);
            }
        } else {
            ASSERT_TRUE(gathered.count() == 1 || gathered.wait(20000));
            EXPECT_EQ(modeOf(folder), 0755u); // not the gathering's to change
        }
    }
}

TEST_F(SupportCollection, TheArchiveHoldsTheFolderWithoutItsLinks) {
    const QString folder = dir.filePath(u"Support ü"_s);
    writeFile(folder + u"/a/b.txt"_s, "b");
    QFile::link(u"/etc"_s, folder + u"/etc-link"_s);
    const QString zip = dir.filePath(u"Support.zip"_s);
    platform::Error error;
    ASSERT_TRUE(SupportArchive::create(folder, zip, &error)) << error.localizedDescription().toStdString();

    archive* reader = archive_read_new();
    archive_read_support_format_zip(reader);
    ASSERT_EQ(archive_read_open_filename(reader, QFile::encodeName(zip).constData(), 10240), ARCHIVE_OK);
    QStringList names;
    archive_entry* entry = nullptr;
    while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
        names << QString::fromUtf8(archive_entry_pathname_utf8(entry));
        EXPECT_EQ(archive_entry_perm(entry) & 077, 0u);
    }
    archive_read_free(reader);
    EXPECT_EQ(names, QStringList({u"Support ü/"_s, u"Support ü/a/"_s, u"Support ü/a/b.txt"_s}));
    EXPECT_EQ(QFile::permissions(zip) &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              0);

    int calls = 0;
    EXPECT_FALSE(
        SupportArchive::create(folder, zip + u"2"_s, &error, [&](qint64, qint64) { return ++calls < 1; }));
    EXPECT_FALSE(QFile::exists(zip + u"2"_s));
    // An archive that is there already is the operator's: never replaced.
    writeFile(zip + u"3"_s, "kept");
    EXPECT_FALSE(SupportArchive::create(folder, zip + u"3"_s, &error));
    EXPECT_EQ(readFile(zip + u"3"_s), QByteArray("kept"));
    EXPECT_EQ(QDir(dir.path()).entryList({u"*.partial*"_s}, QDir::Files), QStringList());
}

} // namespace
