/*
 * Shares a fixed number of slots among threads and processes. Within one SlotSet, taken_ under the
 * mutex says which slots are in use; between processes, an exclusive lock on each slot's file
 * does. tryTake needs both to claim a slot, take repeats it until a deadline, and give undoes both
 * and wakes the waiting threads.
 */
#include "slot_locks.h"

#include <filesystem>
#include <map>
#include <memory>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace sapsim {

namespace {

// Beside the system file; in the temporary folder when its own folder takes no new files.
std::string lockFolder(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path beside = path + ".locks";
    std::filesystem::create_directory(beside, error);
    if (std::filesystem::is_directory(beside, error))
        return beside.string();
    // The name is hashed from the canonical path, so that different spellings of one system file
    // lead to the same folder.
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    const std::filesystem::path fallback =
        std::filesystem::temp_directory_path(error) /
        ("sapsim-locks-" + std::to_string(std::hash<std::string>()(canonical.string())));
    std::filesystem::create_directory(fallback, error);
    return fallback.string();
}

int openLockFile(const std::string &name)
{
#ifdef _WIN32
    int fd = -1;
    return _sopen_s(&fd, name.c_str(), _O_RDWR | _O_CREAT | _O_NOINHERIT, _SH_DENYNO,
                    _S_IREAD | _S_IWRITE) == 0
               ? fd
               : -1;
#else
    // O_CLOEXEC keeps the descriptor out of programs this process starts; an inherited copy would
    // hold the lock on after this process is gone.
    return ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
#endif
}

bool lockFile(int fd)
{
#ifdef _WIN32
    OVERLAPPED at{};
    return LockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                      LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
#else
    // LOCK_NB makes a slot held elsewhere fail at once, so that tryTake can go on to the next one.
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
}

void unlockFile(int fd)
{
#ifdef _WIN32
    OVERLAPPED at{};
    UnlockFileEx(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), 0, 1, 0, &at);
#else
    ::flock(fd, LOCK_UN);
#endif
}

// How often a waiting call looks for a slot that another process gave back; a slot given
// back in this process wakes it at once.
constexpr std::chrono::milliseconds kPoll{2};

} // namespace

SlotSet &SlotSet::forSystem(const std::string &path, const std::string &kind, int count)
{
    static std::mutex mutex;
    // Never freed: connections may outlive the statics of the library at the process's end.
    static auto *sets = new std::map<std::string, std::unique_ptr<SlotSet>>;
    // The count is part of the key, so another count gives another SlotSet. Both use the same file
    // names and exclude each other through the file locks.
    const std::string key = path + '\n' + kind + '\n' + std::to_string(count);
    std::lock_guard lock(mutex);
    std::unique_ptr<SlotSet> &set = (*sets)[key];
    if (!set)
        set = std::make_unique<SlotSet>(lockFolder(path), kind, count);
    return *set;
}

SlotSet::SlotSet(std::string folder, std::string kind, int count)
    : folder_(std::move(folder)), kind_(std::move(kind)), files_(std::size_t(count), -1),
      taken_(std::size_t(count), false)
{}

bool SlotSet::lock(int slot)
{
    int &fd = files_[std::size_t(slot)];
    // A failed open leaves -1 behind, so the next attempt at this slot tries to open the file
    // again.
    if (fd < 0)
        fd = openLockFile(folder_ + "/" + kind_ + "-" + std::to_string(slot));
    // Without its file the slot is limited within this process only.
    return fd < 0 || lockFile(fd);
}

int SlotSet::tryTake()
{
    std::lock_guard guard(mutex_);
    for (std::size_t i = 0; i < taken_.size(); ++i) {
        // taken_ has to be asked first: flock on a descriptor that already holds the lock succeeds
        // again and would hand the slot out twice.
        if (!taken_[i] && lock(int(i))) {
            taken_[i] = true;
            return int(i);
        }
    }
    return kNone;
}

int SlotSet::take(std::chrono::microseconds timeout, const std::function<bool()> &stop)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int slot = tryTake();
        // A slot is tried for before stop or the deadline is looked at, so even a timeout of zero
        // can succeed.
        if (slot != kNone || stop())
            return slot;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return kNone;
        std::unique_lock guard(mutex_);
        // The mutex is free between tryTake and this wait, so a notification can fall in the gap;
        // the short poll limits that delay to about 2 ms.
        given_.wait_until(guard, std::min(deadline, now + kPoll));
    }
}

void SlotSet::give(int slot)
{
    if (slot < 0)
        return;
    {
        std::lock_guard guard(mutex_);
        // A slot that never got its file has no lock to drop, only its mark in taken_.
        if (files_[std::size_t(slot)] >= 0)
            unlockFile(files_[std::size_t(slot)]);
        taken_[std::size_t(slot)] = false;
    }
    given_.notify_all();
}

} // namespace sapsim
