// A second copy of the program, as far as timer.ini is concerned: the tests
// start it to hold the file's lock, to write beside them, to report the
// program folder it finds, or to keep results from the folder it lies in.
// File names are taken as the bytes given.
//
//   ini_helper hold <file> <ms>            takes the lock, says "locked", holds it
//   ini_helper holdwrite <file> <ms>       the same, reading the file first and
//                                          writing it back plus "held=1" at the end
//   ini_helper write <file> <section> <key> <value>
//   ini_helper writemany <file> <prefix> <count>   distinct keys <prefix>N=N
//   ini_helper appdir                      prints the program folder's bytes
//   ini_helper results                     reads the colours of timer.ini beside
//                                          it, prints LineColor, records group 7
#include "common/Errors.h"
#include "settings/ResultsFile.h"
#include "settings/TimerIni.h"
#include "system/FileLock.h"
#include "system/FileName.h"
#include "system/IniFile.h"
#include "system/ProgramFolder.h"

#include <QFile>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {
QString name(const char* bytes)
{
    return DecodeFileName(QByteArray(bytes));
}
} // namespace

int main(int argc, char** argv)
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    try {
        if (mode == "hold" && argc == 4) {
            const FileLock lock(name(argv[2]));
            std::printf("locked\n");
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
            return 0;
        }
        if (mode == "holdwrite" && argc == 4) {
            // A slow writer: reads the file under the lock, waits, then
            // writes what it read plus one line, still under the lock.
            const FileLock lock(name(argv[2]));
            QFile file(name(argv[2]));
            const QByteArray before = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            file.close();
            std::printf("locked\n");
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(before + "held=1\r\n") < 0)
                return 1;
            return 0;
        }
        if (mode == "write" && argc == 6) {
            IniFile ini(name(argv[2]));
            ini.WriteString(name(argv[3]), name(argv[4]), name(argv[5]));
            return 0;
        }
        if (mode == "writemany" && argc == 5) {
            IniFile ini(name(argv[2]));
            ini.SetLockTimeoutMs(30000);
            for (int i = 0; i < std::atoi(argv[4]); ++i)
                ini.WriteString(QStringLiteral("Timer"), name(argv[3]) + QString::number(i), QString::number(i));
            return 0;
        }
        if (mode == "appdir" && argc == 2) {
            const QByteArray dir = ProgramFolderBytes();
            std::fwrite(dir.constData(), 1, size_t(dir.size()), stdout);
            return 0;
        }
        if (mode == "results" && argc == 2) {
            IniFile ini(ProgramFolder() + QStringLiteral("timer.ini"));
            std::printf("%d\n", int(ReadColors(ini).LineColor));
            ResultsFile(ini).Record(7, QStringLiteral("12:05"));
            return 0;
        }
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: see ini_helper.cpp\n");
    return 2;
}
