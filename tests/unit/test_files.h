/*
 * test_files.h - what the hostile-setup tests compare: a file's bytes, and
 * the state of a folder before and after a program or call met it.
 */
#ifndef TEST_FILES_H
#define TEST_FILES_H

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace test_files {

inline std::string read_file(const std::filesystem::path &file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

/* Every name in the folder with its type and, for a regular file, the size
 * and a hash of its bytes, for a link its target: what "left as it was"
 * compares. A -shm is SQLite's index of the WAL, which any connection
 * rewrites; only its type counts. */
inline std::map<std::string, std::string> folder_state(const std::filesystem::path &folder)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> state;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        const fs::file_status status = entry.symlink_status();
        std::string what = std::to_string(static_cast<int>(status.type()));
        if (status.type() == fs::file_type::regular && !entry.path().string().ends_with("-shm")) {
            const std::string bytes = read_file(entry.path());
            what += ":" + std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
        } else if (status.type() == fs::file_type::symlink) {
            what += ":" + fs::read_symlink(entry.path()).string();
        }
        state[entry.path().filename().string()] = what;
    }
    return state;
}

} // namespace test_files

#endif
