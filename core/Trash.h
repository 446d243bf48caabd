#pragma once
#include <juce_core/juce_core.h>

namespace brax
{
/** The user's trash: $XDG_DATA_HOME/Trash, by default ~/.local/share/Trash. */
juce::File userTrashFolder();

/** Moves a file to the user's trash so it can be restored from the file manager:
    the file goes to Trash/files and a Trash/info/<name>.trashinfo records where it came
    from and when. Missing trash folders are created (owner-only access). When a file of
    the same name is already in the trash, both are kept under different names.

    A file that does not exist counts as moved. When the move fails the file stays where
    it is and the result is false; it is never deleted for good. */
bool moveFileToTrash (const juce::File& file);
} // namespace brax
