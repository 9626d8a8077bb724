// Slots that every process using a system file shares: the server's work processes and its
// conversations. One lock file per slot, held with flock while the slot is taken, so that a
// process that dies frees its slots with its file descriptors.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sapsim {

class SlotSet
{
public:
    // The process's one set of `count` slots named `kind` for the system file at `path`.
    static SlotSet &forSystem(const std::string &path, const std::string &kind, int count);

    static constexpr int kNone = -1;

    // A free slot, taken; kNone when every slot is taken.
    int tryTake();
    // Waits for a free slot up to `timeout`, giving up early when `stop` says so.
    int take(std::chrono::microseconds timeout, const std::function<bool()> &stop);
    void give(int slot);

    SlotSet(std::string folder, std::string kind, int count);
    SlotSet(const SlotSet &) = delete;
    SlotSet &operator=(const SlotSet &) = delete;

private:
    bool lock(int slot);

    const std::string folder_;
    const std::string kind_;
    std::mutex mutex_;
    std::condition_variable given_;
    std::vector<int> files_; // descriptors, opened on first use; -1 before
    std::vector<bool> taken_;
};

// A slot held for the lifetime of the object.
class HeldSlot
{
public:
    HeldSlot() = default;
    HeldSlot(SlotSet *set, int slot) : set_(set), slot_(slot) {}
    ~HeldSlot() { release(); }
    HeldSlot(HeldSlot &&other) noexcept : set_(other.set_), slot_(other.slot_)
    {
        other.set_ = nullptr;
    }
    HeldSlot &operator=(HeldSlot &&other) noexcept
    {
        if (this != &other) {
            release();
            set_ = other.set_;
            slot_ = other.slot_;
            other.set_ = nullptr;
        }
        return *this;
    }
    HeldSlot(const HeldSlot &) = delete;
    HeldSlot &operator=(const HeldSlot &) = delete;

    void release()
    {
        if (set_)
            set_->give(slot_);
        set_ = nullptr;
    }

private:
    SlotSet *set_ = nullptr;
    int slot_ = SlotSet::kNone;
};

} // namespace sapsim
