#include "contest/ResultsColumns.h"

QList<int> ResultsColumnsIn(ResultsPlaceBits place)
{
    QList<int> out;
    for (int i = 0; i < int(kResultsColumns.size()); ++i)
        if ((kResultsColumns[i].places & place & ~InRooms)
            && (!(kResultsColumns[i].places & InRooms) || (place & InRooms)))
            out << i;
    return out;
}

QString CellText(const CellValue& cell)
{
    switch (cell.kind) {
    case CellValue::Blank: return {};
    case CellValue::Integer: return QString::number(cell.number);
    case CellValue::Text: return cell.text;
    case CellValue::Duration: return FormatTime(qint32(cell.number));
    case CellValue::Time: return WallSeconds(cell.time);
    case CellValue::Mark: return QStringLiteral("超时");
    }
    return {};
}
