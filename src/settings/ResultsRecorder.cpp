/*
 * Queues stopped groups' times and writes them into timer.ini, trying again on a timer while the
 * file refuses. Stops arrive from BoardModel signals after Follow, or from RecordMissing. Each one
 * is kept, then writeOrSay tries WritePending; on a refusal it starts the retry timer and emits
 * refused.
 */
#include "settings/ResultsRecorder.h"

#include "common/Errors.h"
#include "common/IntConv.h"
#include "settings/TimerIni.h"

#include <utility>

ResultsRecorder::ResultsRecorder(BoardModel& model, std::unique_ptr<IniFile> settingsFile)
    : m_model(model), m_settingsFile(std::move(settingsFile)), m_results(*m_settingsFile)
{
    m_retry.setInterval(RetryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        try {
            WritePending();
        } catch (const WriteError&) {
            // Still refused: said at the stop already; the next try comes.
        }
    });
}

void ResultsRecorder::Follow()
{
    // A second call would connect every handler twice.
    if (m_following)
        return;
    m_following = true;
    const QString detail = QStringLiteral("The result is kept (%1) and is written to the file as soon as it can be.");
    connect(&m_model, &BoardModel::stopped, this, [this, detail](int slot) {
        const Group& g = *m_model.group(slot);
        keep(g.number, FormatTime(g.seconds));
        // Groups stopped together are written once all are kept, after
        // the journal has their lines; each is a stop of its own.
        if (m_model.inBatch())
            m_keptInBatch = true;
        else
            writeOrSay(detail);
    });
    connect(&m_model, &BoardModel::batchEnds, this, [this, detail] {
        // std::exchange clears the flag, so a batch is written once however many of its groups
        // stopped.
        if (std::exchange(m_keptInBatch, false))
            writeOrSay(detail);
    });
}

void ResultsRecorder::RecordMissing(const QList<std::pair<qint32, QString>>& stops)
{
    bool missing = false;
    for (const auto& [group, time] : stops) {
        // An equal time is already in the file; a missing key reads as an empty string.
        if (m_settingsFile->ReadString(TimerSection, IntToStr(group), QString()) == time)
            continue;
        keep(group, time);
        missing = true;
    }
    if (missing)
        writeOrSay(QStringLiteral("The results of the last run (%1) are kept and are written to the file as soon "
                                  "as it can be."));
}

void ResultsRecorder::keep(qint32 group, const QString& time)
{
    // A later result of the same number replaces the one kept.
    m_pending.removeIf([group](const auto& p) { return p.first == group; });
    m_pending.append({group, time});
}

void ResultsRecorder::WritePending()
{
    while (!m_pending.isEmpty()) {
        const auto& [group, time] = m_pending.first();
        m_results.Record(group, time); // raises while timer.ini refuses
        // It is removed only after Record returns, so a refused result stays first for the next
        // try.
        m_pending.removeFirst();
    }
    // This is reached only with nothing kept, so the retry timer runs only while results wait.
    m_retry.stop();
}

void ResultsRecorder::writeOrSay(const QString& detail)
{
    try {
        WritePending();
    } catch (const WriteError& e) {
        m_retry.start();
        emit refused(e.message(), detail.arg(Pending().join(QStringLiteral(", "))));
    }
}

QStringList ResultsRecorder::Pending() const
{
    QStringList out;
    for (const auto& [group, time] : m_pending)
        out << IntToStr(group) + u'=' + time;
    return out;
}
