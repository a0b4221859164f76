/*
 * Reads and writes whole files for tests: an unopenable read gives an empty array, and a failed
 * open or short write fails the test.
 */
#include "support/TestFiles.h"

#include <QFile>
#include <QtTest>

namespace support {

QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(data), data.size());
}

} // namespace support
