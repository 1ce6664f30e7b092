// SPDX-License-Identifier: MIT
// No typed row lost to a crash: a window killed with SIGKILL after typing leaves its recovery
// copy, and the next window offers the rows back, restores them into the grid and the controls
// and removes the copy. A window that still runs is never offered; written entries and a
// normal close leave no copy.

#include "Cp1251.h"
#include "RecoveryCopy.h"
#include "WindowFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

const char *const ChildVariable = "DSF_RECOVERY_CHILD"; // the state folder of the typing child

QStringList copiesIn(const QString &folder)
{
    return QDir(folder).entryList({S("*.json")}, QDir::Files);
}

bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Whether some process holds the lock of a lock file (a window that runs, or one asking
// about the copy beside it).
bool lockHeld(const QString &name)
{
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

} // namespace

class tst_MainRecovery : public QObject, private TWindowFixture
{
    Q_OBJECT

private:
    QTemporaryDir m_state;

    QString CopyFolder() const { return m_state.filePath(S("dsf-generator")); }

    static bool IsChild() { return qEnvironmentVariableIsSet(ChildVariable); }

    // What the child types: three rows, anti-phase, the widest spread, other lengths, after
    // opening a script whose name the restored window offers for saving.
    void TypeEverything(const QString &script)
    {
        QVERIFY(form->LoadScriptFile(script));
        TypeRow(1, S("Старт"), S("12*"));
        TypeRow(2, S("Stop"), S("#D0"));
        TypeRow(5, S("Пауза"), S("9a"));
        ui().RGPhazeItem1->click();
        ui().TBDelta->setValue(6);
        ui().RxImp->SetValue(120);
        ui().RxWait->SetValue(60);
    }

    void CheckEverythingBack(const QString &script)
    {
        QCOMPARE(ui().SGCmd->Cell(0, 1), S("Старт"));
        QCOMPARE(ui().SGCmd->Cell(1, 1), S("12*"));
        QCOMPARE(ui().SGCmd->Cell(0, 2), S("Stop"));
        QCOMPARE(ui().SGCmd->Cell(1, 2), S("#D0"));
        QCOMPARE(ui().SGCmd->Cell(0, 5), S("Пауза"));
        QCOMPARE(ui().SGCmd->Cell(1, 5), S("9A"));
        QCOMPARE(ui().SGCmd->Cell(0, 3), QString());
        QVERIFY(ui().RGPhazeItem1->isChecked());
        QCOMPARE(form->State().Phase, TPhase::AntiPhase);
        QCOMPARE(ui().LabDelta->text(), S("50 Hz"));
        QCOMPARE(ui().RxImp->Text(), S("120"));
        QCOMPARE(ui().RxWait->Text(), S("60"));
        // The file the rows belong to is offered for saving them.
        prompts->Answer.reset();
        form->SBGenClick();
        QCOMPARE(prompts->OfferedNames, QStringList{script});
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_state.isValid()); }

    void init() { OpenWindow(IsChild() ? qEnvironmentVariable(ChildVariable) : m_state.path()); }

    void cleanup() { CloseWindow(); }

    // In the child: types, waits for its copy, and waits to be killed.
    void typeAndWaitForTheEnd()
    {
        if (!IsChild())
            QSKIP("run by killedWindowsRowsComeBack in a child of its own");
        TypeEverything(qEnvironmentVariable("DSF_RECOVERY_SCRIPT"));
        const QString copies = qEnvironmentVariable(ChildVariable) + S("/dsf-generator");
        QTRY_VERIFY(!copiesIn(copies).isEmpty());
        for (;;)
            QTest::qWait(1000);
    }

    void killedWindowsRowsComeBack()
    {
        if (IsChild())
            QSKIP("the parent's part");
        // A script the child opens before typing over it, beside the state folder, as the
        // window's own folder goes with it.
        const QString script = m_state.filePath(S("эфир.dsf"));
        TypeRow(1, S("Заставка"), S("1"));
        prompts->Answer = script;
        form->SBGenClick();
        QVERIFY(QFile::exists(script));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(ChildVariable), m_state.path());
        environment.insert(S("DSF_RECOVERY_SCRIPT"), script);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.setStandardOutputFile(QProcess::nullDevice());
        child.start(QCoreApplication::applicationFilePath(), {S("typeAndWaitForTheEnd")});
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(
            !copiesIn(CopyFolder()).isEmpty() || child.state() == QProcess::NotRunning, 60000);
        QCOMPARE(child.state(), QProcess::Running);
        const QStringList copies = copiesIn(CopyFolder());

        // While it runs, its rows are its own.
        form->OfferRecovery();
        QCOMPARE(prompts->Questions.size(), 0);

        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(copiesIn(CopyFolder()), copies);

        CloseWindow();
        OpenWindow(m_state.path());
        prompts->Answers = {0};
        form->OfferRecovery();
        QCOMPARE(prompts->Questions.size(), 1);
        QCOMPARE(prompts->Questions[0].Kind, TMessageKind::Question);
        QCOMPARE(prompts->Questions[0].Text, S("Восстановить несохранённые строки?"));
        QCOMPARE(prompts->Questions[0].Buttons,
                 (QStringList{S("Восстановить"), S("Удалить"), S("Спросить позже")}));
        // The killed window's copy is gone, and this window keeps one of its own.
        QVERIFY(!copiesIn(CopyFolder()).contains(copies.first()));
        QCOMPARE(copiesIn(CopyFolder()).size(), 1);
        CheckEverythingBack(script);

        // Restored rows are unsaved: closing asks, and "Не сохранять" leaves no copy behind.
        prompts->Answers = {1};
        QVERIFY(form->close());
        QCOMPARE(prompts->Questions.last().Text, S("Сохранить изменения?"));
        CloseWindow();
        QCOMPARE(copiesIn(CopyFolder()), QStringList());
    }

    // The program itself asks at its start: while its question is open it holds the copy's
    // lock, and a program that ends without an answer leaves the copy for the next start.
    void programOffersAtItsStart()
    {
        if (IsChild())
            QSKIP("the parent's part");
        QVERIFY(QDir().mkpath(CopyFolder()));
        TRecoveredEntries left;
        left.Entries.Rows[0] = {"Start", "1"};
        const QString copy = CopyFolder() + S("/1-1.json");
        const QString lock = CopyFolder() + S("/1-1.lock");
        QVERIFY(writeFile(copy, RecoveryCopyBytes(left)));

        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(S("XDG_STATE_HOME"), m_state.path());
        environment.insert(S("QT_QPA_PLATFORM"), S("offscreen"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(S(DSF_GENERATOR_PATH), {});
        QVERIFY(program.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(lockHeld(lock) || program.state() == QProcess::NotRunning, 30000);
        QCOMPARE(program.state(), QProcess::Running);
        ::kill(pid_t(program.processId()), SIGKILL);
        QVERIFY(program.waitForFinished(10000));
        QVERIFY(!lockHeld(lock));
        QVERIFY(QFile::exists(copy));
        QFile::remove(copy);
        QFile::remove(lock);
    }

    // The answers to the offer: restore, delete, or ask again at the next start; and a copy that
    // cannot be read is not offered at all.
    void answersToTheOffer_data()
    {
        QTest::addColumn<bool>("garbled");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("restored");
        QTest::addColumn<bool>("copyLeft");
        QTest::newRow("restore") << false << 0 << true << false;
        QTest::newRow("delete") << false << 1 << false << false;
        QTest::newRow("later") << false << 2 << false << true;
        QTest::newRow("garbled") << true << 0 << false << true;
    }

    void answersToTheOffer()
    {
        if (IsChild())
            QSKIP("the parent's part");
        QFETCH(bool, garbled);
        QFETCH(int, answer);
        QFETCH(bool, restored);
        QFETCH(bool, copyLeft);
        QVERIFY(QDir().mkpath(CopyFolder()));
        TRecoveredEntries left;
        left.Entries.Rows[6] = {ToCp1251(S("Джингл")), "*#"};
        left.Entries.PulseMs = 80;
        const QString copy = CopyFolder() + S("/1-1.json");
        QVERIFY(writeFile(copy, garbled ? QByteArray("{\"rows\": [") : RecoveryCopyBytes(left)));

        prompts->Answers = {answer};
        form->OfferRecovery();
        QCOMPARE(prompts->Questions.size(), garbled ? 0 : 1);
        QCOMPARE(ui().SGCmd->Cell(0, 7), restored ? S("Джингл") : QString());
        QCOMPARE(ui().SGCmd->Cell(1, 7), restored ? S("*#") : QString());
        QCOMPARE(ui().RxImp->Text(), restored ? S("80") : S("40"));
        QCOMPARE(QFile::exists(copy), copyLeft);
        QFile::remove(copy);
        QFile::remove(CopyFolder() + S("/1-1.lock"));
    }

    // Typing keeps a copy a moment later; written entries, or entries typed back to what was
    // written, have none; a normal close removes it.
    void copyFollowsWhatIsUnsaved()
    {
        if (IsChild())
            QSKIP("the parent's part");
        QCOMPARE(copiesIn(CopyFolder()), QStringList());
        TypeRow(1, S("Старт"), S("1"));
        QTRY_COMPARE(copiesIn(CopyFolder()).size(), 1);

        prompts->Answer = PathIn(S("written.dsf"));
        form->SBGenClick();
        QCOMPARE(prompts->Messages.last().Text, S("Файл успешно создан"));
        QCOMPARE(copiesIn(CopyFolder()), QStringList());

        ui().ECmd->insert(S("2"));
        QTRY_COMPARE(copiesIn(CopyFolder()).size(), 1);
        ui().ECmd->backspace();
        QTRY_COMPARE(copiesIn(CopyFolder()), QStringList());

        ui().RxWait->SetValue(100);
        QTRY_COMPARE(copiesIn(CopyFolder()).size(), 1);
        CloseWindow();
        QCOMPARE(copiesIn(CopyFolder()), QStringList());
    }
};

QTEST_MAIN(tst_MainRecovery)
#include "tst_MainRecovery.moc"
