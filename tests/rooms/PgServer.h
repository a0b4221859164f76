#pragma once
// A PostgreSQL server of the test's own (pg_server.sh): in a temporary
// folder, on a Unix socket there, as an unprivileged user; stopped when the
// fixture goes. And a headless board (rooms_board) in a process of its own.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class PgServer {
public:
    PgServer() = default;
    ~PgServer() { Stop(); }

    // False, with why, when the machine has no server to start (Debian's
    // postgresql-15 missing): the test skips.
    bool Start(QString* why)
    {
        const int rc = run({QStringLiteral("start"), m_dir.path()});
        if (rc == 77 && why)
            *why = QStringLiteral("PostgreSQL 15 (Debian's postgresql) is not installed");
        else if (rc != 0 && why)
            *why = QStringLiteral("the test's PostgreSQL did not start: ") + QString::fromLocal8Bit(m_error);
        m_running = rc == 0;
        return m_running;
    }
    void Stop()
    {
        if (m_running)
            run({QStringLiteral("stop"), m_dir.path()});
        m_running = false;
    }
    void Freeze() { QCOMPARE(run({QStringLiteral("freeze"), m_dir.path()}), 0); }
    void Thaw() { QCOMPARE(run({QStringLiteral("thaw"), m_dir.path()}), 0); }
    // The rows of sql, a line each, columns split by '|'.
    QByteArray Sql(const QString& sql)
    {
        const int rc = run({QStringLiteral("sql"), m_dir.path(), sql});
        if (rc != 0)
            qWarning("SQL failed: %s", m_error.constData());
        return m_output.trimmed();
    }
    QString Conninfo(const QString& user = QStringLiteral("kelvo")) const
    {
        return QStringLiteral("host=%1/sock user=%2 dbname=postgres").arg(m_dir.path(), user);
    }
    QString Folder() const { return m_dir.path(); }

private:
    int run(const QStringList& args)
    {
        QProcess p;
        p.start(QStringLiteral(KELVO_PG_SERVER), args);
        p.waitForFinished(120000);
        m_output = p.readAllStandardOutput();
        m_error = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    QTemporaryDir m_dir;
    bool m_running = false;
    QByteArray m_output, m_error;
};

// rooms_board FOLDER CONNINFO ROOM, one command at a time.
class BoardProcess {
public:
    BoardProcess(const QString& folder, const QString& conninfo, const QString& room)
    {
        QDir().mkpath(folder);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KELVO_ROOMS_BOARD), {folder, conninfo, room});
        m_process.waitForStarted();
    }
    ~BoardProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    // The answer to command (its line), or empty when none came in time.
    QByteArray Command(const QByteArray& command)
    {
        m_process.write(command + '\n');
        const QDeadlineTimer deadline(20000);
        while (!m_process.canReadLine() && !deadline.hasExpired())
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        return m_process.readLine().trimmed();
    }
    // "status STATE WAITING SENT PROBLEM"
    QByteArray Status() { return Command("status"); }
    void Quit()
    {
        Command("quit");
        m_process.waitForFinished();
    }
    void Kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};
