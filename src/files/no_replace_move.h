// Moves a finished file to its name unless a file of that name exists, in
// one step of the file system, so that of two writers racing for the same
// new name exactly one succeeds.
#ifndef TARNIVEL_FILES_NO_REPLACE_MOVE_H
#define TARNIVEL_FILES_NO_REPLACE_MOVE_H

#include <string>

namespace tarnivel {

enum class MoveOutcome {
  moved,        // `from` now has the name `to`
  exists,       // `to` existed and is untouched; `from` is left in place
  unsupported,  // the file system can do neither step; nothing was changed
  failed        // another error; nothing was changed
};

struct MoveResult {
  MoveOutcome outcome;
  std::string reason;  // the system's message when the move failed
};

// Paths in UTF-8 on Windows, in the system's encoding elsewhere, both in
// one folder (a move across file systems fails).
MoveResult move_without_replacing(const std::string& from, const std::string& to);

#ifndef _WIN32
// The step taken where no rename can refuse to replace: a second name made
// only if it is free, then the first one dropped.
MoveResult link_without_replacing(const std::string& from, const std::string& to);
#endif

}  // namespace tarnivel

#endif
