/*
 * Turns figures into text and prints them as a Markdown table. Every formatter writes "n/a" for
 * NaN, and Results gives NaN for any key that was never set, so a missing figure prints as "n/a"
 * rather than as a number (with its unit after it in ms, pct and ratio). printTable pads each
 * column to its widest cell and puts a dashed rule under the header.
 */
#include "Table.h"

#include <cmath>
#include <cstdio>

namespace bench {

double Results::operator[](const QString& key) const
{
    return m_values.value(key, std::nan(""));
}

QString num(double v, int decimals)
{
    return std::isnan(v) ? QStringLiteral("n/a") : QString::number(v, 'f', decimals);
}

QString ms(double v)
{
    return num(v, 2) + QStringLiteral(" ms");
}

QString pct(double v)
{
    return num(v, 3) + QStringLiteral(" %");
}

QString kiloInstructions(double v)
{
    return std::isnan(v) ? QStringLiteral("n/a") : num(v / 1000, 1) + QStringLiteral("k");
}

QString ratio(double v)
{
    return num(v, 2) + QStringLiteral(" x");
}

QString metOrMissed(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("missed");
}

void printTable(const QList<QStringList>& rows)
{
    // Widths are counted over every row, header included, so each cell pads to its column's
    // longest text. The column count comes from rows.first(), so rows must not be empty.
    QList<int> widths(rows.first().size(), 0);
    for (const QStringList& row : rows)
        for (int c = 0; c < row.size(); ++c)
            widths[c] = std::max(widths[c], int(row[c].size()));
    auto line = [&](const QStringList& row) {
        QString s = QStringLiteral("|");
        for (int c = 0; c < row.size(); ++c)
            s += QLatin1Char(' ') + row[c].leftJustified(widths[c]) + QStringLiteral(" |");
        std::printf("%s\n", s.toUtf8().constData());
    };
    line(rows.first());
    QStringList rule;
    // The rule row is dashes as wide as each column, so it lines up with the padded cells.
    for (int w : widths)
        rule << QString(w, QLatin1Char('-'));
    line(rule);
    for (int i = 1; i < rows.size(); ++i)
        line(rows[i]);
}

} // namespace bench
