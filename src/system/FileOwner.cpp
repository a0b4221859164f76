/*
 * Compares this run's effective user with the owners in a file's and its folder's stat data, to
 * judge changes and hand files over.
 */
#include "system/FileOwner.h"

#include <unistd.h>

namespace fileowner {

bool Foreign(const struct stat& folder)
{
    return ::geteuid() != folder.st_uid;
}

bool MayChange(const struct stat& file, const struct stat& folder)
{
    if (!S_ISREG(file.st_mode))
        return false;
    if (!Foreign(folder))
        return true;
    // A link count of 1 means the file has no second name elsewhere.
    return file.st_nlink == 1 && (file.st_uid == folder.st_uid || file.st_uid == ::geteuid());
}

void HandToOwner(int fd, const struct stat& file, const struct stat& folder)
{
    if (::geteuid() == 0 && folder.st_uid != 0 && file.st_uid == 0)
        if (::fchown(fd, folder.st_uid, folder.st_gid) != 0) { } // then it stays as it is
}

} // namespace fileowner
