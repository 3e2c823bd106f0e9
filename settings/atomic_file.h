#pragma once

#include <string>

namespace tonvel {

/// The file a path finally names: symbolic links followed (relative ones from their own folder),
/// also to a target that does not exist yet. The path itself when it is no link.
std::string followLinks(const std::string& path);

/// Replaces a file's contents as one step: the new contents go to a temporary file beside the
/// file, which is then renamed over it, so a crash or a full disk never leaves a cut file. A
/// link keeps being a link: its target is replaced (where the target's folder does not exist,
/// the link itself is). An existing file keeps its permissions. Temporary files of earlier saves
/// whose process has ended are removed first, so none stay behind after a kill. False when the
/// file cannot be written; the old contents are then untouched.
bool replaceFileAtomically(const std::string& path, const std::string& contents);

}  // namespace tonvel
