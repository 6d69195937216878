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

/// Every entry below `folder` (the folder too) with its mode and content.
QStringList treeOf(const QString& folder) {
    QStringList tree{QStringLiteral(". %1").arg(modeOf(folder), 0, 8)};
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        tree << QStringLiteral("%1 %2 %3")
                    .arg(QDir(folder).relativeFilePath(path))
                    .arg(modeOf(path), 0, 8)
                    .arg(QString::fromUtf8(readFile(path)));
    }
    tree.sort();
    return tree;
}

class SupportCollection : public ::testing::Test {
  protected:
    void SetUp() override {
        const QString root = dir.path();
        sources.userPreferencesFolder = root + QStringLiteral("/config");
        sources.preferencesFile = root + QStringLiteral("/config/Norvane/Graflink.conf");
        sources.machinePreferencesFolder = root + QStringLiteral("/etc");
        sources.userLogsFolder = root + QStringLiteral("/state/Logs");
        sources.machineSupportFolder = root + QStringLiteral("/share/Norvane");
        sources.diagnosticReportsFolders = {root + QStringLiteral("/state/DiagnosticReports"),
                                            root + QStringLiteral("/crash")};
        sources.crashReporterFolders = {root + QStringLiteral("/state/CrashReporter")}; // missing
        sources.systemLogFolder = root + QStringLiteral("/log");
        sources.systemLogNames = {QStringLiteral("syslog"), QStringLiteral("syslog.1")};
        sources.journalProgram = script(QStringLiteral("journal"), "echo 'Dec 07 journal line'");
        sources.dmiFolder = root + QStringLiteral("/dmi");
        sources.osReleaseFile = root + QStringLiteral("/os-release");
        sources.listCpuProgram =
            script(QStringLiteral("lscpu"),
                   R"(echo '{"lscpu": [{"field": "CPU(s):", "data": "2", "children": null}]}')");
        sources.listBlockDevicesProgram = QStringLiteral("/nonexistent/lsblk");

        writeFile(sources.preferencesFile, "[General]\nSupportUploadApplicationKey=K005secret\n"
                                           "AppleScriptsFolderPath=/home/op/actions\n");
        writeFile(sources.userPreferencesFolder + QStringLiteral("/com.norvanemedia.Graflink.plist"),
                  R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>SupportUploadApplicationKey</key><string>K005secret</string>
<key>AppleScriptsFolderPath</key><string>/home/op/actions</string></dict></plist>)");
        writeFile(sources.userPreferencesFolder + QStringLiteral("/com.aja.devicesettings.plist"), "aja");
        writeFile(sources.userLogsFolder + QStringLiteral("/Graflink/Graflink.log"), "log line");
        QFile::link(QStringLiteral("/etc/hostname"), sources.userLogsFolder + QStringLiteral("/outside"));
        writeFile(sources.machineSupportFolder + QStringLiteral("/Graflink/actions.txt"), "a");
        writeFile(sources.machineSupportFolder + QStringLiteral("/Streaming Presets/p.json"), "{}");
        writeFile(sources.machineSupportFolder +
                      QStringLiteral("/Vistacast Node/Node 1/Vistacast Node 1.app/big"),
                  "x");
        writeFile(sources.diagnosticReportsFolders[0] + QStringLiteral("/old/graflink-1.crash"), "crash");
        writeFile(sources.systemLogFolder + QStringLiteral("/syslog"), "system log");
        writeFile(sources.dmiFolder + QStringLiteral("/sys_vendor"), "Acme\n");
        writeFile(sources.dmiFolder + QStringLiteral("/product_name"), "Rack 1U\n");
        writeFile(sources.osReleaseFile, "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
        // What the operator attaches, and presets: secrets in every format that is copied.
        writeFile(root + QStringLiteral("/mine/scores.graflink"), R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>CGServerPassword</key><string>cg-secret</string>
<key>sourceURLString</key><string>https://feed:url-secret@feeds.example/s.xml</string></dict></plist>)");
        writeFile(root + QStringLiteral("/mine/damaged.cgds"), "<?xml version=\"1.0\"?><plist><dict><key>pa");
        writeFile(sources.machineSupportFolder + QStringLiteral("/Streaming Presets/p.json"),
                  R"({"name":"Main","server":{"authToken":"json-secret","port":1935}})");
        writeFile(sources.machineSupportFolder + QStringLiteral("/Streaming Presets/encoder.ini"),
                  "[output]\nstream_key = ini-secret\nbitrate=6000\n");
    }

    QString script(const QString& name, const QByteArray& body) {
        const QString path = dir.filePath(QStringLiteral("bin/") + name);
        writeFile(path, "#!/bin/sh\n" + body + "\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    QStringList gather(Profiler& profiler, const QString& folder) {
        QSignalSpy done(&profiler, &Profiler::gathered);
        profiler.request().problemDescription = QStringLiteral("Lower third froze");
        profiler.request().filesInvolved = {dir.filePath(QStringLiteral("mine/scores.graflink")),
                                            dir.filePath(QStringLiteral("mine/damaged.cgds"))};
        EXPECT_TRUE(profiler.gatherIntoFolder(folder));
        EXPECT_TRUE(done.wait(20000));
        QStringList found;
        QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(folder).relativeFilePath(it.next());
        return found;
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
        sources.elevationProgram =
            c.elevation ? script(QStringLiteral("pkexec%1").arg(run), c.elevation) : QString();
        Profiler profiler(sources);
        QSignalSpy warned(&profiler, &Profiler::warning);
        const QString folder = dir.filePath(QStringLiteral("out%1/Support").arg(run++));
        const QStringList found = gather(profiler, folder);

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
        const QStringList journals = found.filter(QStringLiteral("SystemLogs_"));
        EXPECT_EQ(journals.size(), c.journalRead ? 1 : 0) << run;
        EXPECT_EQ(warned.count(), c.journalRead ? 0 : 1);
        EXPECT_EQ(profiler.request().problemDescription.endsWith(Profiler::WarningSuffix), !c.journalRead);
        EXPECT_EQ(profiler.deviceModelName(), QStringLiteral("Acme Rack 1U"));
        EXPECT_TRUE(profiler.xmlSystemProfile().contains(QStringLiteral("Debian GNU/Linux 12")));
        EXPECT_TRUE(profiler.xmlSystemProfile().contains(QStringLiteral("CPU(s):")));
        EXPECT_TRUE(readFile(folder + QStringLiteral("/Support Request.json")).contains("Lower third froze"));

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
        for (const auto& c : copies) {
            const QByteArray copy = readFile(folder + QLatin1String(c.copy));
            EXPECT_FALSE(copy.contains(c.secret)) << c.copy;
            EXPECT_TRUE(copy.contains(c.kept)) << c.copy << copy.toStdString();
        }
        EXPECT_TRUE(readFile(dir.filePath(QStringLiteral("mine/scores.graflink"))).contains("cg-secret"));
        EXPECT_TRUE(readFile(sources.preferencesFile).contains("K005secret"));
        EXPECT_EQ(modeOf(folder), 0700u);
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            struct stat info {};
            ASSERT_EQ(::lstat(QFile::encodeName(it.next()).constData(), &info), 0);
            EXPECT_EQ(info.st_mode & 077, 0u) << it.filePath().toStdString();
        }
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
    const QString slowJournal = script(QStringLiteral("slow-journal"), "sleep 30");
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(run);
        const QString folder = dir.filePath(QStringLiteral("work%1").arg(run++));
        if (c.folder == Folder::InUse) {
            writeFile(folder + QStringLiteral("/run-show.sh"), "#!/bin/sh\n");
            QFile::setPermissions(folder + QStringLiteral("/run-show.sh"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                      QFile::ExeOther);
            writeFile(folder + QStringLiteral("/.notes/show.graflink"), "mine");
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
                [&] { return QFileInfo::exists(folder + QStringLiteral("/System Profile.plist")); },
                std::chrono::seconds(20)));
            profiler.cancel();
            ASSERT_TRUE(cancelled.wait(20000));
            EXPECT_EQ(gathered.count(), 0);
            EXPECT_EQ(QFileInfo::exists(folder), c.folder == Folder::Empty);
            if (c.folder == Folder::Empty)
                EXPECT_EQ(treeOf(folder), before);
        } else {
            ASSERT_TRUE(gathered.count() == 1 || gathered.wait(20000));
            EXPECT_EQ(modeOf(folder), 0755u); // not the gathering's to change
        }
    }
}

TEST_F(SupportCollection, TheArchiveHoldsTheFolderWithoutItsLinks) {
    const QString folder = dir.filePath(QStringLiteral("Support ü"));
    writeFile(folder + QStringLiteral("/a/b.txt"), "b");
    QFile::link(QStringLiteral("/etc"), folder + QStringLiteral("/etc-link"));
    const QString zip = dir.filePath(QStringLiteral("Support.zip"));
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
    EXPECT_EQ(names, QStringList({QStringLiteral("Support ü/"), QStringLiteral("Support ü/a/"),
                                  QStringLiteral("Support ü/a/b.txt")}));
    EXPECT_EQ(QFile::permissions(zip) &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              0);

    int calls = 0;
    EXPECT_FALSE(SupportArchive::create(folder, zip + QStringLiteral("2"), &error,
                                        [&](qint64, qint64) { return ++calls < 1; }));
    EXPECT_FALSE(QFile::exists(zip + QStringLiteral("2")));
    // An archive that is there already is the operator's: never replaced.
    writeFile(zip + QStringLiteral("3"), "kept");
    EXPECT_FALSE(SupportArchive::create(folder, zip + QStringLiteral("3"), &error));
    EXPECT_EQ(readFile(zip + QStringLiteral("3")), QByteArray("kept"));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.partial*")}, QDir::Files), QStringList());
}

} // namespace
