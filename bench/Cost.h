#pragma once
// What the labels cost, each case measured in a process of its own: a
// child run of this same binary (bench_timer --child ...), alone or under
// valgrind's callgrind, on the offscreen platform or on an X server of its
// own (Xvfb). Children print "RESULT key=value ..." lines.
#include <QHash>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <memory>

namespace bench {

using Values = QHash<QString, QString>;

// Runs the child side of a case; returns the process's exit code.
int runChild(const QStringList& args);

struct ChildRun {
    QStringList args;    // after --child
    QStringList wrapper; // e.g. valgrind and its options; empty: none
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

// Runs children at the same time; returns each one's RESULT values by key
// (empty when a child failed).
QList<Values> runChildren(const QList<ChildRun>& runs, int timeoutS);

double valueOf(const Values& values, const QString& key);

// An X server of our own, for the cases measured on xcb.
class XServer {
public:
    XServer();
    ~XServer();
    bool running() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }
    QString why() const { return m_why; }

private:
    struct Process;
    std::unique_ptr<Process> m_process;
    QString m_display, m_why;
};

// The environment of a child on a platform ("offscreen" or "xcb" on
// display), at a scale factor.
QProcessEnvironment platformEnv(const QString& platform, const QString& display = QString(), double scale = 1);

// Whether valgrind can be run, and callgrind's options for a child whose
// counts go to outFile; the total it counted, read back.
bool haveValgrind();
QStringList callgrind(const QString& outFile);
double callgrindTotal(const QString& outFile);

} // namespace bench
