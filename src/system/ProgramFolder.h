#pragma once
#include <QString>

// The folder of the running program, ending in "/". The settings file lies
// there; the current directory plays no part. The name is the system's bytes
// (see system/FileName.h), so a folder whose name is not UTF-8 works like
// any other, and it may be longer than the system's path limit. Empty only
// when the system tells nothing of where the program lies; never a folder
// relative to the current directory.
QString ProgramFolder();

// The same as the system's bytes.
QByteArray ProgramFolderBytes();
