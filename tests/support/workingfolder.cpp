/*
 * Moves the process into a fresh temporary folder while the object lives and moves back to the
 * previous folder when it dies. It can first fill that folder with a copy of the source root's
 * top-level XML files and of the game data folders that exist.
 */
#include "support/workingfolder.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test
{
const char* const WorkingFolder::GAME_DATA_FOLDERS[] = {"data", "levels", "loader"};
const WorkingFolder* WorkingFolder::ofTestProgram = nullptr;

WorkingFolder::WorkingFolder(bool withGameData) : mPrevious(fs::current_path().string())
{
    if (withGameData)
    {
        const fs::path source = fs::canonical(sourcePath("."));
        // The canonical root is exported before the move, so sourcePath still finds the source
        // tree once the current folder has changed.
        setenv("KORVANE_SOURCE_DIR", source.c_str(), 1);
        const fs::path target = mDir.path();
        for (const fs::directory_entry& entry : fs::directory_iterator(source))
            if (entry.is_regular_file() && entry.path().extension() == ".xml")
                fs::copy_file(entry.path(), target / entry.path().filename());
        for (const char* folder : GAME_DATA_FOLDERS)
            if (fs::is_directory(source / folder))
                fs::copy(source / folder, target / folder, fs::copy_options::recursive);
    }
    // Changed only after the copy, since sourcePath(".") above is relative to the folder the tests
    // started in when the variable was unset.
    fs::current_path(mDir.path());
}

WorkingFolder::~WorkingFolder()
{
    std::error_code ignored;
    fs::current_path(mPrevious, ignored);
}

void WorkingFolder::write(const std::string& relative, const std::string& content) const
{
    const fs::path target = fs::path(mDir.path()) / relative;
    fs::create_directories(target.parent_path());
    writeFile(target.string(), content);
}
} // namespace test
