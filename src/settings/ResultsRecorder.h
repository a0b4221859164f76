#pragma once
// Keeps the board's results in timer.ini: follows the board's groups and
// records every stop as it happens, whichever command made it. A result
// that timer.ini refuses is kept (the journal has it too) and written as
// soon as the file takes it: at the next stop, every RetryIntervalMs and
// when the board closes (WritePending). Whoever shows the board says what
// was refused (refused).
#include "model/BoardModel.h"
#include "settings/ResultsFile.h"
#include "system/IniFile.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <utility>

class ResultsRecorder : public QObject {
    Q_OBJECT
public:
    // The results of model's groups go into settingsFile.
    ResultsRecorder(BoardModel& model, std::unique_ptr<IniFile> settingsFile);

    const QString& FileName() const { return m_results.FileName(); }

    // From now on every stop is recorded as it happens. The board calls it
    // once its journal follows the model, so the journal has each stop
    // first, also when timer.ini refuses it.
    void Follow();

    // Results of an earlier run that timer.ini lacks or holds otherwise
    // (the journal's latest stop of each group number, "group", "time")
    // are recorded now.
    void RecordMissing(const QList<std::pair<qint32, QString>>& stops);

    // Writes the results kept, oldest first; raises WriteError while
    // timer.ini refuses them, and keeps what it could not write.
    void WritePending();
    // Results timer.ini has not taken yet, "group=time", oldest first.
    QStringList Pending() const;
    // Tries again every RetryIntervalMs while any result is kept.
    static constexpr int RetryIntervalMs = 10000;
    const QTimer& RetryTimer() const { return m_retry; }

signals:
    // timer.ini refused a result: message is "Unable to write to <file>",
    // detail what became of the results (kept, and written as soon as the
    // file takes them).
    void refused(const QString& message, const QString& detail);

private:
    void keep(qint32 group, const QString& time);
    // Writes the results kept; on a refusal, says so with detail (%1: the
    // results kept) and tries again later.
    void writeOrSay(const QString& detail);

    BoardModel& m_model;
    std::unique_ptr<IniFile> m_settingsFile;
    ResultsFile m_results;                       // section Timer of the settings file
    QList<std::pair<qint32, QString>> m_pending; // results timer.ini has not taken
    QTimer m_retry;
    bool m_following = false;
    bool m_keptInBatch = false; // a stop of groups stopped together waits for the batch's end
};
