/*
 * Moves files into the user's trash folder using the desktop trash layout. A files folder holds
 * the item, and an info folder holds a .trashinfo text with its escaped original path and deletion
 * time. moveFileToTrash creates the folders with owner-only access and reserves a free name by
 * creating the info file exclusively. It then writes the info text and only after that moves the
 * file; on any failure it removes the info file again.
 */
#include "core/Trash.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brax
{
namespace
{
bool makeOwnerOnlyFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;

    if (! folder.getParentDirectory().createDirectory())
        return false;

    // The framework makes the parent first; mkdir then asks for mode 0700, less any umask bits. If
    // mkdir fails because another process created the folder meanwhile, the directory check still
    // counts that as success.
    return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0 || folder.isDirectory();
}

// The trash info's Path value: the absolute path with every byte outside the unreserved
// set (and the slash) written as %XX.
juce::String escapePath (const juce::String& path)
{
    juce::String result;
    const char* hex = "0123456789ABCDEF";

    for (auto* p = path.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;

        // Only ASCII letters and digits pass unescaped. Each byte of a multi-byte UTF-8 character
        // is escaped on its own, so "é" becomes %C3%A9 and a space becomes %20.
        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
            result << (char) c;
        else if (c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            result << (char) c;
        else
            result << '%' << hex[c >> 4] << hex[c & 15];
    }

    return result;
}

// Reserves a trash name by creating its info file exclusively, so two processes never
// pick the same name. Returns the reserved info file, or an empty File.
juce::File reserveInfoFile (const juce::File& filesFolder, const juce::File& infoFolder,
                            const juce::File& original)
{
    const auto stem = original.getFileNameWithoutExtension();
    const auto extension = original.getFileExtension();

    for (int attempt = 1; attempt < 10000; ++attempt)
    {
        // Candidates are "name.ext", then "name 2.ext", "name 3.ext" and so on, up to attempt
        // 9999.
        const auto name = attempt == 1 ? original.getFileName()
                                       : stem + " " + juce::String (attempt) + extension;

        if (filesFolder.getChildFile (name).exists())
            continue;

        const auto info = infoFolder.getChildFile (name + ".trashinfo");
        // O_EXCL makes the create fail with EEXIST when the info file already exists, so one name
        // cannot be reserved twice. Any other error ends the search with an empty File.
        const int fd = ::open (info.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600);

        if (fd >= 0)
        {
            ::close (fd);
            return info;
        }

        if (errno != EEXIST)
            return {};
    }

    return {};
}
} // namespace

juce::File userTrashFolder()
{
    // A relative $XDG_DATA_HOME is invalid and is ignored, as the base-directory rules ask.
    if (const char* env = std::getenv ("XDG_DATA_HOME"); env != nullptr && env[0] == '/')
        return juce::File (juce::String (juce::CharPointer_UTF8 (env))).getChildFile ("Trash");

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
               .getChildFile (".local/share/Trash");
}

bool moveFileToTrash (const juce::File& file)
{
    if (! file.exists())
        return true;

    const auto trash = userTrashFolder();
    const auto filesFolder = trash.getChildFile ("files");
    const auto infoFolder = trash.getChildFile ("info");

    if (! makeOwnerOnlyFolder (trash) || ! makeOwnerOnlyFolder (filesFolder) || ! makeOwnerOnlyFolder (infoFolder))
        return false;

    const auto info = reserveInfoFile (filesFolder, infoFolder, file);

    if (info == juce::File())
        return false;

    const auto text = juce::String ("[Trash Info]\n")
                    + "Path=" + escapePath (file.getFullPathName()) + "\n"
                    + "DeletionDate=" + juce::Time::getCurrentTime().formatted ("%Y-%m-%dT%H:%M:%S") + "\n";

    // The reserved name is the info file's name without its .trashinfo suffix, for example "take
    // 2.wav".
    const auto target = filesFolder.getChildFile (info.getFileNameWithoutExtension());

    // Deleting the info file on failure releases the reserved name. It also leaves no entry
    // pointing at a file that never arrived.
    if (! info.replaceWithText (text, false, false, "\n") || ! file.moveFileTo (target))
    {
        info.deleteFile();
        return false;
    }

    return true;
}
} // namespace brax
