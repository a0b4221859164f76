#pragma once
// The board's identifier on the contest server: 32 hexadecimal digits,
// random, kept in timer-board-id beside the journal, so that the lines of
// every run of the board are told apart from those of any other board
// (another folder, another machine).
#include "journal/Journal.h" // BoardIdFileFor

#include <QByteArray>
#include <QString>

// Reads the identifier, making the file when there is none (created whole
// and flushed, never replaced). Empty, with a sentence in error, when it
// cannot be read or made, or holds something else (then it is left as it
// is: a new identifier would send the board's lines twice).
QByteArray ReadOrMakeBoardId(const QString& fileName, QString& error);
