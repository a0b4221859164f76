#pragma once
// Who may change what in a results folder. A run whose user does not own the
// folder (root run with sudo in someone's folder, say) works there on the
// owner's behalf: it follows no symbolic link at the names it writes (the
// owner could have pointed one anywhere), changes only a plain file that
// the owner could change themselves, and hands what it creates to the owner.
#include <sys/stat.h>

namespace fileowner {

// True when this run's (effective) user does not own the folder.
bool Foreign(const struct stat& folder);

// Whether a file standing in the folder may be changed by this run: a
// regular file; in a foreign run also one name only (no hard link into
// another place) and owned by the folder's owner or by this run's user.
bool MayChange(const struct stat& file, const struct stat& folder);

// A file this run made (or one a root run left behind, owned by root) in a
// folder someone else owns becomes theirs, so their own runs can still
// write it. Does nothing for the folder's owner's own runs.
void HandToOwner(int fd, const struct stat& file, const struct stat& folder);

} // namespace fileowner
