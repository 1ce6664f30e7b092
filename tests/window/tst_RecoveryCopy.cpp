// SPDX-License-Identifier: MIT
// The recovery copy on its own: what a copy holds and which copies are not taken for one, and
// which copies are offered: only those of windows that no longer run, judged by their lock.

#include "Cp1251.h"
#include "RecoveryCopy.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

TRecoveredEntries sampleEntries()
{
    TRecoveredEntries recovered;
    recovered.Entries.Rows[0] = {ToCp1251(S("Старт")), "12*"};
    recovered.Entries.Rows[3] = {"Stop", "#D0"};
    recovered.Entries.Rows[9] = {ToCp1251(S("Пауза \"в\" конце")), "9A"};
    recovered.Entries.Phase = TPhase::AntiPhase;
    recovered.Entries.Spread = 45;
    recovered.Entries.PulseMs = 200;
    recovered.Entries.PauseMs = 20;
    recovered.FileName = S("/home/user/сценарии/эфир.dsf");
    return recovered;
}

QJsonObject sampleObject()
{
    return QJsonDocument::fromJson(RecoveryCopyBytes(sampleEntries())).object();
}

QByteArray bytesOf(const QJsonObject &object)
{
    return QJsonDocument(object).toJson();
}

// The sample copy with one member replaced (or removed, for an undefined value).
QByteArray changed(const QString &key, const QJsonValue &value)
{
    QJsonObject object = sampleObject();
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    return bytesOf(object);
}

QByteArray withRow(int index, const QJsonValue &row)
{
    QJsonArray rows = sampleObject().value(QStringLiteral("rows")).toArray();
    rows.replace(index, row);
    return changed(QStringLiteral("rows"), rows);
}

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Holds a lock file as a running window does; another open of it cannot take the lock.
class THeldLock
{
public:
    explicit THeldLock(const QString &name)
        : m_fd(::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~THeldLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Held() const { return m_fd >= 0; }

private:
    int m_fd;
};

} // namespace

class tst_RecoveryCopy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readsOnlyWholeCopies_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("readable");

        const QByteArray whole = RecoveryCopyBytes(sampleEntries());
        QTest::newRow("as written") << whole << true;
        QTest::newRow("fresh window") << RecoveryCopyBytes({}) << true;
        QTest::newRow("empty file") << QByteArray() << false;
        QTest::newRow("cut short") << whole.left(whole.size() / 2) << false;
        QTest::newRow("not JSON") << QByteArray("\x00\xff garbage", 10) << false;
        QTest::newRow("an array") << QByteArray("[1, 2, 3]") << false;
        QTest::newRow("another format")
            << changed(QStringLiteral("format"), S("something else")) << false;
        QTest::newRow("a later version") << changed(QStringLiteral("version"), 2) << false;
        QTest::newRow("no file name") << changed(QStringLiteral("file"), QJsonValue()) << false;
        QTest::newRow("file name a number") << changed(QStringLiteral("file"), 7) << false;
        QTest::newRow("unknown phase") << changed(QStringLiteral("phase"), S("mono")) << false;
        QTest::newRow("spread between steps") << changed(QStringLiteral("spread"), 33) << false;
        QTest::newRow("spread beyond the bar") << changed(QStringLiteral("spread"), 55) << false;
        QTest::newRow("spread as text") << changed(QStringLiteral("spread"), S("30")) << false;
        QTest::newRow("pulse too short") << changed(QStringLiteral("pulse"), 19) << false;
        QTest::newRow("pause too long") << changed(QStringLiteral("pause"), 201) << false;
        QTest::newRow("pulse not whole") << changed(QStringLiteral("pulse"), 40.5) << false;
        QTest::newRow("no rows") << changed(QStringLiteral("rows"), QJsonValue()) << false;
        QTest::newRow("nine rows") << changed(QStringLiteral("rows"), [] {
            QJsonArray rows = sampleObject().value(QStringLiteral("rows")).toArray();
            rows.removeLast();
            return rows;
        }()) << false;
        QTest::newRow("row not an object") << withRow(2, S("name")) << false;
        QTest::newRow("name a number")
            << withRow(
                   2, QJsonObject{{QStringLiteral("name"), 5}, {QStringLiteral("command"), S("1")}})
            << false;
        QTest::newRow("no command")
            << withRow(2, QJsonObject{{QStringLiteral("name"), S("a")}}) << false;
    }

    // A copy is read whole or not at all: what it holds comes back exactly, anything out of
    // place makes it no copy (and reading it never fails in any other way).
    void readsOnlyWholeCopies()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, readable);
        const std::optional<TRecoveredEntries> read = ReadRecoveryCopy(bytes);
        QCOMPARE(read.has_value(), readable);
        if (readable)
            QCOMPARE(RecoveryCopyBytes(*read), bytes);
        if (readable && bytes == RecoveryCopyBytes(sampleEntries()))
            QVERIFY(*read == sampleEntries());
    }

    void folderFollowsTheStateHome_data()
    {
        QTest::addColumn<QByteArray>("stateHome");
        QTest::addColumn<QString>("folder");
        QTest::newRow("set") << QByteArray("/srv/state/") << S("/srv/state/dsf-generator");
        QTest::newRow("unset") << QByteArray() << S("/home/u/.local/state/dsf-generator");
        QTest::newRow("relative, so ignored")
            << QByteArray("state") << S("/home/u/.local/state/dsf-generator");
        QTest::newRow("no home either") << QByteArray("-") << QString();
    }

    void folderFollowsTheStateHome()
    {
        QFETCH(QByteArray, stateHome);
        QFETCH(QString, folder);
        const QByteArray home = qgetenv("HOME");
        const QByteArray state = qgetenv("XDG_STATE_HOME");
        qputenv("HOME", "/home/u");
        qputenv("XDG_STATE_HOME", stateHome);
        if (stateHome.isEmpty() || stateHome == "-")
            qunsetenv("XDG_STATE_HOME");
        if (stateHome == "-")
            qunsetenv("HOME");
        const QString found = RecoveryFolder();
        qputenv("HOME", home);
        qputenv("XDG_STATE_HOME", state);
        QCOMPARE(found, folder);
    }

    // Copies of running windows (their lock held), this window's own and unreadable ones are
    // passed over and left; of the others the newest is taken, locked while it is held, and
    // goes with its lock file when removed.
    void takesOnlyCopiesOfWindowsGone()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.path();
        const auto copy = [&](const QString &stem) { return dir.filePath(stem + S(".json")); };
        const auto lock = [&](const QString &stem) { return dir.filePath(stem + S(".lock")); };

        TRecoveredEntries older = sampleEntries();
        older.Entries.Rows[0].Name = "older";
        TRecoveredEntries newer = sampleEntries();
        newer.Entries.Rows[0].Name = "newer";
        QVERIFY(writeFile(copy(S("10-1")), RecoveryCopyBytes(older)));
        QVERIFY(writeFile(lock(S("10-1")), {}));
        QTest::qWait(20); // the newer ones are newer by their time
        QVERIFY(writeFile(copy(S("11-1")), RecoveryCopyBytes(newer))); // no lock file at all
        QVERIFY(writeFile(copy(S("12-1")), "{ garbled"));
        QVERIFY(writeFile(copy(S("13-1")), RecoveryCopyBytes(sampleEntries())));
        THeldLock running(lock(S("13-1")));
        QVERIFY(running.Held());
        QVERIFY(writeFile(copy(S("14-1")), RecoveryCopyBytes(sampleEntries())));

        std::unique_ptr<TOrphanCopy> first = TakeOrphanCopy(folder, S("14-1"));
        QVERIFY(first);
        QCOMPARE(first->FileName(), copy(S("11-1")));
        QVERIFY(first->Entries() == newer);
        // Held by this one: another window starting now gets the next.
        std::unique_ptr<TOrphanCopy> second = TakeOrphanCopy(folder, S("14-1"));
        QVERIFY(second);
        QCOMPARE(second->FileName(), copy(S("10-1")));
        QVERIFY(!TakeOrphanCopy(folder, S("14-1")));

        first->Remove();
        QVERIFY(!QFile::exists(copy(S("11-1"))));
        QVERIFY(!QFile::exists(lock(S("11-1"))));
        second.reset(); // let go, not removed: offered again
        std::unique_ptr<TOrphanCopy> again = TakeOrphanCopy(folder, S("14-1"));
        QVERIFY(again);
        QCOMPARE(again->FileName(), copy(S("10-1")));
        again->Remove();
        QVERIFY(!TakeOrphanCopy(folder, S("14-1")));

        QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
        QCOMPARE(left,
                 (QStringList{S("12-1.json"), S("13-1.json"), S("13-1.lock"), S("14-1.json")}));
    }

    // The keeper writes a copy only while there is something unsaved, and removes it when
    // there is not and when it goes; a folder it cannot make costs a warning, not a failure.
    void keepsACopyWhileUnsaved()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(S("state/dsf-generator"));
        std::optional<TRecoveredEntries> unsaved;
        auto keeper = std::make_unique<TRecoveryKeeper>(folder, [&] { return unsaved; });
        const QString copy = keeper->CopyFile();
        QVERIFY(copy.startsWith(folder + u'/'));

        keeper->Changed();
        QTest::qWait(TRecoveryKeeper::DelayMs * 2);
        QVERIFY(!QFile::exists(copy));

        unsaved = sampleEntries();
        keeper->Changed();
        QVERIFY(!QFile::exists(copy)); // a moment later, not at once
        QTRY_VERIFY(QFile::exists(copy));
        QFile written(copy);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(ReadRecoveryCopy(written.readAll()) == sampleEntries());
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFile::Permissions());
        // Its own window runs: no other window takes it.
        QVERIFY(!TakeOrphanCopy(folder, S("another")));

        unsaved.reset();
        keeper->KeepNow();
        QVERIFY(!QFile::exists(copy));
        unsaved = sampleEntries();
        keeper->KeepNow();
        QVERIFY(QFile::exists(copy));
        keeper.reset();
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());

        // Under a regular file no folder can be made.
        QVERIFY(writeFile(dir.filePath(S("plain")), "x"));
        TRecoveryKeeper blocked(dir.filePath(S("plain/dsf-generator")), [&] { return unsaved; });
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(S("^dsf-generator: копия для восстановления "
                                                  "не записана: .*plain/dsf-generator/.*")));
        blocked.KeepNow();
        blocked.KeepNow(); // said once
    }
};

QTEST_GUILESS_MAIN(tst_RecoveryCopy)
#include "tst_RecoveryCopy.moc"
