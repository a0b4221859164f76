// ini_stress: what timer.ini goes through when operators do what they do,
// measured on the real IniFile side by side with a baseline writer that
// reads, changes and replaces the file the plain way (no lock; a rename,
// or where the folder is closed a rewrite from the first byte, as the
// program did before).
//
//   ini_stress                 every figure, about two minutes
//   ini_stress --quick         fewer trials and kills
//   ini_stress --in-place N    only the in-place kill loops, N kills each
//   ini_stress --startup N     only the 1 MiB start-up figure, N runs
//
// Figures (stdout, a table):
//   two writers   two processes writing 500 distinct keys each at full
//                 speed into one file: lines lost of 1,000, per trial
//   kill          a writer killed (SIGKILL) at a random moment of its
//                 writes, again and again: files that are neither the old
//                 nor the new content ("torn"), temporary copies found right
//                 after the kill, and left after the next write
//   kill in place the same with a folder that takes no new files
//   start-up      six colour reads and six unchanged writes on a 1 MiB file
//
// The children are this same binary (ini_stress --child ...).
#include "common/Errors.h"
#include "settings/TimerIni.h"
#include "system/IniFile.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ---- the baseline writer -------------------------------------------------

// Sets key=value in section [Timer] of the file the plain way.
bool baselineWrite(const QString& file, const QByteArray& key, const QByteArray& value)
{
    QFile in(file);
    QByteArray data;
    if (in.open(QIODevice::ReadOnly))
        data = in.readAll();
    in.close();
    QByteArray out;
    const QByteArray line = key + '=' + value + "\r\n";
    const qsizetype at = data.startsWith(key + '=') ? 0 : data.indexOf("\n" + key + '=');
    if (at >= 0) {
        const qsizetype begin = at == 0 ? 0 : at + 1;
        const qsizetype end = data.indexOf('\n', begin) + 1;
        out = data.left(begin) + line + data.mid(end);
    } else {
        out = (data.isEmpty() ? QByteArray("[Timer]\r\n") : data) + line;
    }
    const QByteArray path = QFile::encodeName(file);
    const QByteArray dir = QFile::encodeName(QFileInfo(file).absolutePath());
    struct stat st { };
    ::stat(dir.constData(), &st);
    if ((st.st_mode & 0222) == 0) { // closed folder: rewrite from the first byte, then cut
        const int fd = ::open(path.constData(), O_WRONLY);
        const bool ok = fd >= 0 && ::write(fd, out.constData(), size_t(out.size())) == out.size()
            && ::ftruncate(fd, out.size()) == 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }
    const QByteArray tmp = path + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate(), 16);
    const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    const bool ok = fd >= 0 && ::write(fd, out.constData(), size_t(out.size())) == out.size() && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok && ::rename(tmp.constData(), path.constData()) == 0;
}

// ---- the writes of the kill loop ----------------------------------------

// Step s sets one of 997 keys to a value of 1 to 11 digits: values grow,
// shrink and change in the middle of a file of some 16 KB.
constexpr qint64 kKeys = 997;
QByteArray stepKey(qint64 s)
{
    return QByteArray::number(10000 + s % kKeys);
}
QByteArray stepValue(qint64 s)
{
    return QByteArray(1 + (s * 7) % 11, char('0' + s % 10));
}

// The file after steps 1..n, kept step by step.
struct Model {
    std::vector<QByteArray> order;
    std::map<QByteArray, QByteArray> values;
    qint64 steps = 0;
    void apply(qint64 s)
    {
        const QByteArray k = stepKey(s);
        if (!values.count(k))
            order.push_back(k);
        values[k] = stepValue(s);
        steps = s;
    }
    QByteArray render() const
    {
        if (order.empty())
            return QByteArray();
        QByteArray out = "[Timer]\r\n";
        for (const QByteArray& k : order)
            out += k + '=' + values.at(k) + "\r\n";
        return out;
    }
};

bool write(bool baseline, IniFile& ini, qint64 s)
{
    if (baseline)
        return baselineWrite(ini.FileName(), stepKey(s), stepValue(s));
    try {
        ini.WriteString(QStringLiteral("Timer"), QString::fromLatin1(stepKey(s)), QString::fromLatin1(stepValue(s)));
        return true;
    } catch (const WriteError&) {
        return false;
    }
}

int countTemporaries(const QString& folder)
{
    return int(QDir(folder).entryList({QStringLiteral("timer.ini.tmp-*")}, QDir::Files | QDir::Hidden).size());
}

QByteArray readAll(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ---- children ------------------------------------------------------------

int childMain(const QStringList& args)
{
    const bool baseline = args.value(1) == QLatin1String("baseline");
    IniFile ini(args.value(2));
    if (args.value(0) == QLatin1String("writer")) { // writer impl file prefix count
        int refused = 0;
        for (int i = 0; i < args.value(4).toInt(); ++i) {
            const QByteArray key = args.value(3).toLatin1() + QByteArray::number(i);
            if (baseline) {
                refused += !baselineWrite(ini.FileName(), key, QByteArray::number(i));
            } else {
                try {
                    ini.WriteString(QStringLiteral("Timer"), QString::fromLatin1(key), QString::number(i));
                } catch (const WriteError&) {
                    ++refused;
                }
            }
        }
        return refused;
    }
    if (args.value(0) == QLatin1String("killee")) { // killee impl file first-step
        std::printf("ready\n");
        std::fflush(stdout);
        for (qint64 s = args.value(3).toLongLong();; ++s)
            write(baseline, ini, s);
    }
    return 2;
}

// ---- the measures --------------------------------------------------------

QString self;

struct Child {
    pid_t pid = -1;
    int out = -1;
};
Child spawn(const QStringList& args)
{
    std::vector<QByteArray> bytes{QFile::encodeName(self), QByteArrayLiteral("--child")};
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 1);
        ::close(pipeFds[0]);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    return {pid, pipeFds[0]};
}
int reap(Child& c)
{
    int status = 0;
    ::waitpid(c.pid, &status, 0);
    ::close(c.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void twoWriters(const char* impl, int trials)
{
    std::vector<int> lost;
    int refused = 0;
    for (int t = 0; t < trials; ++t) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("timer.ini"));
        Child a =
            spawn({QStringLiteral("writer"), QLatin1String(impl), file, QStringLiteral("a"), QStringLiteral("500")});
        Child b =
            spawn({QStringLiteral("writer"), QLatin1String(impl), file, QStringLiteral("b"), QStringLiteral("500")});
        refused += reap(a) + reap(b);
        const QByteArray data = readAll(file);
        int found = 0;
        for (int i = 0; i < 500; ++i)
            found += data.contains("\na" + QByteArray::number(i) + '=' + QByteArray::number(i) + "\r\n")
                + data.contains("\nb" + QByteArray::number(i) + '=' + QByteArray::number(i) + "\r\n");
        lost.push_back(1000 - found);
    }
    QByteArray list;
    for (int l : lost)
        list += QByteArray::number(l) + ' ';
    std::printf("| two writers, 2 x 500 keys | %-8s | %2d trials | lost of 1,000 per trial: %s| refused writes: %d |\n",
                impl, trials, list.constData(), refused);
}

void killLoop(const char* impl, int kills, bool inPlace)
{
    const bool baseline = QByteArray(impl) == "baseline";
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("timer.ini"));
    IniFile ini(file);
    Model model;
    for (qint64 s = 1; s <= kKeys; ++s)
        model.apply(s);
    {
        QFile f(file);
        if (f.open(QIODevice::WriteOnly))
            f.write(model.render());
    }
    const QByteArray folder = QFile::encodeName(dir.path());
    if (inPlace)
        ::chmod(folder.constData(), 0555);

    // A write's typical duration sets the span the kills fall in.
    QElapsedTimer timer;
    timer.start();
    for (qint64 s = kKeys + 1; s <= kKeys + 20; ++s) {
        write(baseline, ini, s);
        model.apply(s);
    }
    const qint64 spanUs = std::max<qint64>(200, timer.nsecsElapsed() / 1000 / 20 * 4);

    int torn = 0, leftAfterKill = 0, leftAfterNextWrite = 0, writesSeen = 0;
    for (int k = 0; k < kills; ++k) {
        Child c = spawn({QStringLiteral("killee"), QLatin1String(impl), file, QString::number(model.steps + 1)});
        char ready[8];
        if (::read(c.out, ready, 6) < 0) { } // only waits for the child to be ready
        std::this_thread::sleep_for(std::chrono::microseconds(QRandomGenerator::global()->bounded(spanUs)));
        ::kill(c.pid, SIGKILL);
        reap(c);
        const QByteArray now = readAll(file);
        Model next = model;
        bool found = next.render() == now;
        for (qint64 s = model.steps + 1; !found && s <= model.steps + 20000; ++s) {
            next.apply(s);
            found = next.render() == now;
        }
        if (!found) {
            if (++torn <= 3) { // what a torn file looks like, for the record
                qsizetype at = 0;
                const QByteArray was = model.render();
                while (at < now.size() && at < was.size() && now[at] == was[at])
                    ++at;
                std::fprintf(stderr,
                             "torn (%s%s): %lld bytes, last good state %lld bytes, first difference at %lld: "
                             "\"%s\" where it had \"%s\"\n",
                             impl, inPlace ? ", in place" : "", static_cast<long long>(now.size()),
                             static_cast<long long>(was.size()), static_cast<long long>(at),
                             now.mid(at, 24).toPercentEncoding("=:").constData(),
                             was.mid(at, 24).toPercentEncoding("=:").constData());
            }
            // Go on from a clean file of the last known state.
            ::chmod(folder.constData(), 0755);
            QFile f(file);
            if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                f.write(model.render());
            f.close();
            if (inPlace)
                ::chmod(folder.constData(), 0555);
        } else {
            writesSeen += int(next.steps - model.steps);
            model = next;
        }
        const int left = countTemporaries(dir.path());
        leftAfterKill += left;
        // The next write, of the value already there, must clear them.
        const qint64 last = model.steps;
        write(baseline, ini, last);
        leftAfterNextWrite += countTemporaries(dir.path());
        for (const QString& t : QDir(dir.path()).entryList({QStringLiteral("timer.ini.tmp-*")}, QDir::Files))
            QFile::remove(dir.filePath(t)); // the baseline's: counted once
    }
    ::chmod(folder.constData(), 0755);
    std::printf("| kill -9%s | %-8s | %d kills | torn files: %d | copies right after a kill: %d | left after the "
                "next write: %d | completed writes between kills: %d | kill window %lld us |\n",
                inPlace ? ", in place" : "", impl, kills, torn, leftAfterKill, leftAfterNextWrite, writesSeen,
                static_cast<long long>(spanUs));
}

void startUp(int runs)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("timer.ini"));
    // The colours last, so that every read goes through the whole file.
    const QByteArray colours = "[SYS]\r\nBackColor=-16777201\r\nLineColor=65280\r\nIngColor=32768\r\n"
                               "NoColor=16711680\r\nWaitColor=0\r\nPnlColor=-16777201\r\n";
    QByteArray data = "[Timer]\r\n";
    for (int i = 0; data.size() + colours.size() < 1024 * 1024; ++i)
        data += QByteArray::number(i) + "=12:05\r\n";
    data += colours;
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(data);
    f.close();
    std::vector<double> reads, writes;
    for (int r = 0; r < runs; ++r) {
        IniFile ini(file);
        QElapsedTimer t;
        t.start();
        const BoardColors c = ReadColors(ini);
        reads.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        WriteColors(ini, c);
        writes.push_back(t.nsecsElapsed() / 1e6);
    }
    std::sort(reads.begin(), reads.end());
    std::sort(writes.begin(), writes.end());
    std::printf("| start-up, 1 MiB timer.ini (%lld bytes) | IniFile | %d runs | six reads: median %.1f ms | six "
                "unchanged writes: median %.1f ms |\n",
                static_cast<long long>(data.size()), runs, reads[reads.size() / 2], writes[writes.size() / 2]);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("--child"))
        return childMain(args.mid(1));
    self = app.applicationFilePath();
    const bool quick = args.contains(QStringLiteral("--quick"));
    if (args.value(0) == QLatin1String("--startup")) { // --startup N: only the start-up figure, N runs
        startUp(args.value(1).toInt());
        return 0;
    }
    if (args.value(0) == QLatin1String("--in-place")) { // --in-place N: only the in-place kill loops, N kills
        std::printf("| case | writer | runs | figures |\n|---|---|---|---|\n");
        killLoop("IniFile", args.value(1).toInt(), true);
        killLoop("baseline", args.value(1).toInt(), true);
        return 0;
    }
    std::printf("| case | writer | runs | figures |\n|---|---|---|---|\n");
    std::fflush(stdout);
    twoWriters("IniFile", quick ? 2 : 10);
    twoWriters("baseline", quick ? 1 : 3);
    std::fflush(stdout);
    killLoop("IniFile", quick ? 60 : 600, false);
    killLoop("baseline", quick ? 60 : 600, false);
    std::fflush(stdout);
    killLoop("IniFile", quick ? 60 : 600, true);
    killLoop("baseline", quick ? 60 : 600, true);
    startUp(quick ? 3 : 11);
    return 0;
}
