#pragma once
// Results keyed by case, and the table they are printed in.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace bench {

// Every figure of a run under a key naming its case, e.g.
// "cpu/ours/1000/spread" or "lateness/ours/24/together/p99".
class Results {
public:
    void set(const QString& key, double value) { m_values.insert(key, value); }
    double operator[](const QString& key) const;

private:
    QHash<QString, double> m_values;
};

QString num(double v, int decimals);
QString ms(double v);
QString pct(double v);
QString kiloInstructions(double v);
QString ratio(double v);
QString metOrMissed(bool met);

// Prints rows as a Markdown table; the first row is the header.
void printTable(const QList<QStringList>& rows);

} // namespace bench
