#pragma once
// What the tests of every layer share, with Qt Core alone: whole files read
// and written (HelperProcess.h starts ini_helper as another process).
#include <QByteArray>
#include <QString>

namespace support {

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& data);

} // namespace support
