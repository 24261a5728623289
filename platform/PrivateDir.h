#pragma once
// A fresh directory that only this user can enter (mode 0700), removed with everything in it
// when the object goes. For temporary files that must not sit at fixed names in a shared place.
// While the object lives it holds a lock inside the directory, so that a later program can tell
// a directory whose owner was killed from one still in use (SweepAbandoned).
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

class PrivateDir {
public:
    // Makes base/prefixXXXXXX; path() is empty when it cannot be made.
    PrivateDir(const std::string& base, std::string_view prefix);
    ~PrivateDir();
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;

    const std::string& path() const { return path_; }
    // The lock file inside path(), for a signal handler that must empty the directory itself;
    // empty when the lock could not be made.
    std::string lockFile() const;

    // Removes base/prefixXXXXXX directories of this user that a PrivateDir made and no process
    // holds any more (their owner ended without removing them). Directories of other users,
    // links, and directories without the lock file are left alone. Returns how many went.
    static int SweepAbandoned(const std::string& base, std::string_view prefix);

private:
    std::string path_;
    int lock_ = -1;  // open only while it holds the lock under its final name
};

// Whether path is a folder of this user that no one else may enter or change (no link, mode
// without group or other bits); made so (0700) first when make is set and it does not exist.
// why says what is wrong with it.
bool OwnClosedFolder(const std::string& path, bool make, std::string* why = nullptr);

// Where the one-widget lock and its socket may live, which must be a folder no other user can
// reach: $XDG_RUNTIME_DIR; else tmpRoot/oblakin-UID; else cacheDir/oblakin-HOST (a home folder
// may be shared by machines). The first that is this user's and closed to others, made when
// missing (not $XDG_RUNTIME_DIR); another user's folder, or one open to others, is passed over.
struct SessionFolderPlaces {
    std::string runtimeDir;        // $XDG_RUNTIME_DIR, may be empty
    std::string tmpRoot = "/tmp";  // $TMPDIR when set
    std::string cacheDir;          // $XDG_CACHE_HOME, else $HOME/.cache; may be empty
    std::string host;              // this machine's name
    uid_t uid = 0;
    // From this process's environment.
    static SessionFolderPlaces FromEnvironment();
};
struct SessionFolder {
    std::string path;  // empty when there is none
    std::string why;   // then: what was wrong with each place (UTF-8, for a log line)
};
SessionFolder ChooseSessionFolder(const SessionFolderPlaces& places);

// A lock file that says one process holds something; removed again by its holder, so nothing
// stays after a normal end. Another user's file, a link, or one open to others is never used.
class LockFile {
public:
    explicit LockFile(std::string path) : path_(std::move(path)) {}
    ~LockFile();  // removes the file while still holding it, then lets it go
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    enum class Take { Held, HeldByOther, Failed };
    // Takes the lock without waiting (again Held when this object holds it already).
    Take TryTake();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;  // open only while held
};
