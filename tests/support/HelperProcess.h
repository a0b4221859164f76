#pragma once
// Starts ini_helper (see ini_helper.cpp) as a separate process, with its
// arguments as plain bytes: from a folder given open (whatever its name or
// length), and as another user when asked (see AsUser).
#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class HelperProcess {
public:
    struct Options {
        QByteArray program = KELVO_INI_HELPER;
        int folderFd = -1; // run from this folder (program may then be "./name")
        uid_t uid = uid_t(-1);
        gid_t gid = gid_t(-1);
    };

    // Options that run the helper as user uid, group gid. That user may
    // not be allowed into the build folder (a clone in /root, mode 0700),
    // so the helper runs from a copy in a folder of its own under /tmp,
    // made once per test program, that every user may enter. Where no such
    // copy can be made, program is empty and why says what is missing.
    static Options AsUser(uid_t uid, gid_t gid, QByteArray* why)
    {
        static std::unique_ptr<QTemporaryDir> folder;
        static QByteArray copy, problem;
        if (!folder) {
            folder = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/kelvo-helper-XXXXXX"));
            const QString to = folder->filePath(QStringLiteral("ini_helper"));
            if (!folder->isValid())
                problem = "no folder can be made under /tmp for a copy of the helper";
            else if (::chmod(QFile::encodeName(folder->path()).constData(), 0755) != 0
                     || !QFile::copy(QStringLiteral(KELVO_INI_HELPER), to)
                     || ::chmod(QFile::encodeName(to).constData(), 0755) != 0)
                problem = "the helper could not be copied to " + QFile::encodeName(to);
            else
                copy = QFile::encodeName(to);
        }
        Options options;
        options.uid = uid;
        options.gid = gid;
        if (problem.isEmpty() && !mayRun(copy, uid, gid))
            problem =
                "user " + QByteArray::number(uid) + " may not run " + copy + " (a folder on the way is closed to it)";
        options.program = problem.isEmpty() ? copy : QByteArray();
        if (why)
            *why = problem;
        return options;
    }

    explicit HelperProcess(const QList<QByteArray>& args) : HelperProcess(args, Options{}) { }
    HelperProcess(const QList<QByteArray>& args, const Options& options)
    {
        QList<QByteArray> all{options.program};
        all += args;
        std::vector<char*> argv;
        for (QByteArray& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int toOut[2], toErr[2];
        if (::pipe2(toOut, O_CLOEXEC) != 0 || ::pipe2(toErr, O_CLOEXEC) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(toOut[1], 1);
            ::dup2(toErr[1], 2);
            if (options.folderFd >= 0 && ::fchdir(options.folderFd) != 0)
                ::_exit(126);
            if (options.gid != gid_t(-1) && (::setgroups(0, nullptr) != 0 || ::setgid(options.gid) != 0))
                ::_exit(126);
            if (options.uid != uid_t(-1) && ::setuid(options.uid) != 0)
                ::_exit(126);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(toOut[1]);
        ::close(toErr[1]);
        m_out = toOut[0];
        m_err = toErr[0];
    }
    ~HelperProcess()
    {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
        if (m_out >= 0)
            ::close(m_out);
        if (m_err >= 0)
            ::close(m_err);
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    // Waits for a line on its output (without the line break); empty on time-out.
    QByteArray readLine(int timeoutMs = 10000)
    {
        QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            const qsizetype nl = out.indexOf('\n');
            if (nl >= 0) {
                const QByteArray line = out.left(nl);
                out.remove(0, nl + 1);
                return line;
            }
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, int(deadline.remainingTime())) <= 0 || !drain(m_out, out))
                return QByteArray();
        }
    }

    // Waits for the end; the exit code, or -signal when killed.
    int wait()
    {
        if (m_done)
            return m_status;
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) { }
        while (drain(m_out, out)) { }
        while (drain(m_err, err)) { }
        m_done = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        return m_status;
    }

    void kill() { ::kill(m_pid, SIGKILL); }

    QByteArray out, err;

private:
    // Whether the owner, group or other permission bits let uid (in group
    // gid) search every folder up to program and execute it.
    static bool mayRun(const QByteArray& program, uid_t uid, gid_t gid)
    {
        const auto allowed = [uid, gid](const QByteArray& path, mode_t bits) {
            struct stat st { };
            if (::stat(path.constData(), &st) != 0)
                return false;
            const mode_t shift = st.st_uid == uid ? 6 : st.st_gid == gid ? 3 : 0;
            return ((st.st_mode >> shift) & bits) == bits;
        };
        for (qsizetype slash = program.indexOf('/', 1); slash > 0; slash = program.indexOf('/', slash + 1))
            if (!allowed(program.left(slash), 01))
                return false;
        return allowed("/", 01) && allowed(program, 01);
    }

    static bool drain(int fd, QByteArray& into)
    {
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            into.append(buffer, n);
        return n > 0;
    }

    pid_t m_pid = -1;
    int m_out = -1, m_err = -1;
    bool m_done = false;
    int m_status = -1;
};
