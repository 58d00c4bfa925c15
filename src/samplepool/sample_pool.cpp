#include "samplepool/sample_pool.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "core/crc32.h"
#include "os/message.h"
#include "os/path.h"
#include "os/random.h"
#include "os/thread_priority.h"
#include "samplepool/sample_map_parser.h"

namespace {
// Attach and release happen on the hosts' construction threads, possibly several at once.
std::mutex poolMutex;
int instanceCount = 0;
std::atomic<SamplePoolImpl*> thePool{nullptr};
std::atomic<float> loadProgress{-1.0f};

int32_t nextIndex(int32_t i) {
    return i + 1 == poolCommandRingSize ? 0 : i + 1;
}

// The parser's view of the pool while a map loads. A file that could not be read is not tried again
// within the same map (its regions would each read it anew, and a refused file would tell of itself
// each time). Samples refused because the pool is full are told of in one message at the end.
class PoolLoader : public SampleMapLoader {
public:
    PoolLoader(SamplePoolImpl& pool, int slot, const std::string& mapPath)
        : pool_(pool), check_(&pool, slot), mapPath_(mapPath) {}
    // Tells of the samples refused for want of a slot, in one message.
    void reportRefused() const {
        if (refused_.empty()) return;
        std::string text = "The sample pool holds " + std::to_string(sampleSlotCount) +
                           " samples, and all of them are in use: these samples of the map \"" + mapPath_ +
                           "\" are not loaded and stay silent:";
        for (const std::string& path : refused_) text += "\n" + os::displayPath(path);
        showMessage(text.c_str(), "Tolvar Brume");
    }
    SampleHandle loadSample(const std::string& fullPath, int32_t loopStart, int32_t loopEnd) override {
        const uint32_t crc = crc32NoCase(fullPath.c_str());
        if (std::find(unreadable_.begin(), unreadable_.end(), crc) != unreadable_.end()) return 0;
        bool full = false;
        const SampleHandle handle = pool_.loadSample(fullPath, loopStart, loopEnd, &full);
        if (handle == 0) {
            unreadable_.push_back(crc);
            if (full) refused_.push_back(fullPath);
        }
        return handle;
    }
    const SampleData* sample(SampleHandle handle) override { return pool_.sample(handle); }
    bool shouldAbort() override { return check_.shouldAbort(); }

private:
    SamplePoolImpl& pool_;
    LoadAbortCheck check_;
    const std::string& mapPath_;
    std::vector<uint32_t> unreadable_; // path CRCs that answered no sample
    std::vector<std::string> refused_; // no slot left for them
};
} // namespace

// The map in hand: its text, the parse through it, the regions found so far and the parser's view of
// the pool.
struct SamplePoolImpl::MapLoad {
    MapLoad(SamplePoolImpl& pool, int32_t slot, const std::string& path)
        : slot(slot), path(path), loader(pool, slot, this->path),
          block(std::make_unique<SampleRegionList>()) {}
    int32_t slot;
    std::string path;
    PoolLoader loader;
    std::unique_ptr<SampleRegionList> block;
    std::vector<char> text;
    std::unique_ptr<SampleMapParse> parse; // null when there is nothing (more) to parse
};

bool LoadAbortCheck::shouldAbort() const {
    if (!pool_) return false;
    std::lock_guard<std::mutex> guard(pool_->lock_);
    for (int32_t i = pool_->readIndex_; i != pool_->writeIndex_; i = nextIndex(i)) {
        const PoolCommand& c = pool_->ring_[i];
        if (c.command != poolLoadMap && c.command != poolUnloadMap) return true;
        if (c.command == poolUnloadMap && c.mapSlot == mapSlot_) return true;
    }
    return false;
}

SamplePoolImpl::SamplePoolImpl() {
    for (SampleMapSlot& slot : maps_) slot.path.reserve(sampleMapPathRoom);
    if (!thread_.start(this)) throw std::runtime_error("sample pool: cannot start the loader thread");
}

SamplePoolImpl::~SamplePoolImpl() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        post(poolQuit, -1);
    }
    thread_.join();
    for (SampleMapSlot& slot : maps_) delete slot.regions.exchange(nullptr);
    for (SampleRegionList* block : retired_) delete block;
    retired_.clear();
}

bool SamplePoolImpl::post(int32_t command, int32_t slot) {
    const int32_t next = nextIndex(writeIndex_);
    // Cannot happen while every slot has at most one load and one unload waiting; never overwrite.
    if (next == readIndex_) return false;
    ring_[writeIndex_] = {command, slot};
    writeIndex_ = next;
    wake_.notify_one();
    return true;
}

SampleMapHandle SamplePoolImpl::requestMap(std::string_view path) {
    const uint32_t crc = crc32NoCaseRange(path.data(), path.data() + path.size());
    std::lock_guard<std::mutex> guard(lock_);
    const int32_t count = mapCount_.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        SampleMapSlot& slot = maps_[i];
        if (slot.pathCrc == crc && slot.handle.load(std::memory_order_relaxed) != -1) {
            ++slot.referenceCount;
            return slot.handle.load(std::memory_order_relaxed);
        }
    }
    int32_t index = -1;
    for (int32_t i = 0; i < count && index < 0; ++i)
        if (maps_[i].state.load(std::memory_order_relaxed) == 0) index = i;
    if (index < 0) {
        if (count >= sampleMapSlotCount) return 0; // every slot in use or waiting for its unload
        index = count;
    }
    SampleMapSlot& slot = maps_[index];
    SampleMapHandle handle = index | (os::rand() << 8);
    if (handle == 0) handle = 1 << 8;
    slot.referenceCount = 1;
    slot.path.assign(path); // into the room the slot keeps
    slot.pathCrc = crc;
    slot.state.store(1, std::memory_order_release);
    slot.handle.store(handle, std::memory_order_release);
    if (index == count) mapCount_.store(count + 1, std::memory_order_release);
    post(poolLoadMap, index);
    return handle;
}

void SamplePoolImpl::releaseMap(SampleMapHandle handle) {
    std::lock_guard<std::mutex> guard(lock_);
    const int32_t index = handle & 0xff;
    if (handle <= 0 || index >= mapCount_.load(std::memory_order_relaxed)) return;
    SampleMapSlot& slot = maps_[index];
    if (slot.handle.load(std::memory_order_relaxed) != handle) return;
    if (--slot.referenceCount > 0) return;
    slot.path.clear(); // its room stays
    slot.pathCrc = 0;
    slot.handle.store(-1, std::memory_order_release);
    post(poolUnloadMap, index);
}

const SampleRegionList* SamplePoolImpl::regions(SampleMapHandle handle) const {
    const int32_t index = handle & 0xff;
    if (handle <= 0 || index >= mapCount_.load(std::memory_order_acquire)) return nullptr;
    const SampleMapSlot& slot = maps_[index];
    if (slot.handle.load(std::memory_order_acquire) != handle) return nullptr;
    if (slot.state.load(std::memory_order_acquire) != 2) return nullptr;
    return slot.regions.load(std::memory_order_acquire);
}

const SampleData* SamplePoolImpl::sample(SampleHandle handle) const {
    const int32_t index = handle & 0x1ff;
    if (handle <= 0 || index >= sampleCount_.load(std::memory_order_acquire)) return nullptr;
    const SampleSlot& slot = samples_[index];
    if (slot.handle.load(std::memory_order_acquire) != handle) return nullptr;
    return &slot.data;
}

int SamplePoolImpl::mapState(SampleMapHandle handle) const {
    const int32_t index = handle & 0xff;
    if (handle <= 0 || index >= mapCount_.load(std::memory_order_acquire)) return 0;
    const SampleMapSlot& slot = maps_[index];
    if (slot.handle.load(std::memory_order_acquire) != handle) return 0;
    return slot.state.load(std::memory_order_acquire);
}

SampleHandle SamplePoolImpl::loadSample(const std::string& fullPath, int32_t loopStart, int32_t loopEnd,
                                        bool* full) {
    // Under the step lock: the sample slots' counts and CRCs are its holder's.
    if (full) *full = false;
    const uint32_t crc = crc32NoCase(fullPath.c_str());
    const int32_t count = sampleCount_.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        SampleSlot& slot = samples_[i];
        if (slot.pathCrc == crc && slot.pathCrc != 0) {
            ++slot.referenceCount;
            return slot.handle.load(std::memory_order_relaxed);
        }
    }
    int32_t index = -1;
    for (int32_t i = 0; i < count && index < 0; ++i)
        if (samples_[i].pathCrc == 0 && samples_[i].handle.load(std::memory_order_relaxed) == -1) index = i;
    if (index < 0) {
        if (count >= sampleSlotCount) {
            if (full) *full = true;
            return 0;
        }
        index = count;
    }
    SampleSlot& slot = samples_[index];
    slot.data.path = fullPath;
    slot.data.load(loopStart, loopEnd);
    if (slot.data.levels[0].empty()) {
        // Missing or unreadable: the slot stays free (its handle never published), so that files a map
        // names in vain cannot use up the slots of the samples that load.
        std::string().swap(slot.data.path);
        return 0;
    }
    SampleHandle handle = index | (sampleTags_.next() << 9);
    if (handle == 0) handle = 1 << 9;
    slot.referenceCount = 1;
    slot.pathCrc = crc == 0 ? 1 : crc;
    // Published after the data is complete.
    slot.handle.store(handle, std::memory_order_release);
    if (index == count) sampleCount_.store(count + 1, std::memory_order_release);
    return handle;
}

void SamplePoolImpl::retire(SampleRegionList* block) {
    if (block) retired_.push_back(block);
}

void SamplePoolImpl::freeRetiredIfUnread() {
    std::vector<SampleRegionList*> done;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (retired_.empty()) return;
        // Every block in the list was unpublished before this moment; with no reader inside a scope now,
        // no reader can hold one (a later reader loads the pointer only after entering its scope).
        if (readers_.load(std::memory_order_seq_cst) != 0) return;
        done.swap(retired_);
    }
    for (SampleRegionList* block : done) delete block;
}

size_t SamplePoolImpl::retiredBlockCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return retired_.size();
}

int SamplePoolImpl::busyMapSlotCount() {
    std::lock_guard<std::mutex> guard(lock_);
    int busy = 0;
    for (int32_t i = 0; i < mapCount_.load(std::memory_order_relaxed); ++i)
        busy += maps_[i].state.load(std::memory_order_relaxed) != 0 ? 1 : 0;
    return busy;
}

int SamplePoolImpl::pendingCommandCount() {
    std::lock_guard<std::mutex> guard(lock_);
    return (writeIndex_ - readIndex_ + poolCommandRingSize) % poolCommandRingSize;
}

bool SamplePoolImpl::step() {
    if (load_) {
        bool more = false;
        try {
            more = load_->parse && load_->parse->next(load_->loader, *load_->block);
        } catch (...) {
            // Out of memory: the map is ready with the regions found so far.
        }
        if (!more) finishLoad();
        return true;
    }
    PoolCommand command;
    std::string path;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (readIndex_ == writeIndex_) return false;
        command = ring_[readIndex_];
        if (command.command == poolUnloadMap) {
            SampleMapSlot& slot = maps_[command.mapSlot];
            retire(slot.regions.exchange(nullptr, std::memory_order_acq_rel));
            slot.state.store(0, std::memory_order_release);
            readIndex_ = nextIndex(readIndex_);
            return true;
        }
        if (command.command != poolLoadMap) return false; // the quit is the loader's alone
        path = maps_[command.mapSlot].path;
    }
    beginLoad(command.mapSlot, path);
    return true;
}

void SamplePoolImpl::beginLoad(int32_t slot, const std::string& path) {
    try {
        load_ = std::make_unique<MapLoad>(*this, slot, path);
        // A quit or an unload of the map already waiting: nothing is read.
        if (load_->loader.shouldAbort()) {
            finishLoad();
            return;
        }
        setSampleMapLoadProgress(0.0f);
        std::string base;
        if (readSampleMapFile(path, load_->text, base) && !load_->text.empty())
            load_->parse = std::make_unique<SampleMapParse>(load_->text.data(), load_->text.size(), base);
    } catch (...) {
        // Out of memory: the map becomes ready with what there is.
        if (load_) load_->parse.reset();
    }
    if (!load_ || !load_->parse) finishLoad();
}

void SamplePoolImpl::finishLoad() {
    std::unique_ptr<MapLoad> done = std::move(load_);
    SampleRegionList* block = nullptr;
    int32_t slot = -1;
    if (done) {
        try {
            done->loader.reportRefused();
        } catch (...) {
            // Without memory for the message the samples stay silent untold.
        }
        block = done->block.release();
        slot = done->slot;
    }
    setSampleMapLoadProgress(-1.0f);
    std::lock_guard<std::mutex> guard(lock_);
    // Without memory for its record the map in hand is still the command at the read index.
    if (slot < 0) slot = ring_[readIndex_].mapSlot;
    retire(maps_[slot].regions.exchange(block, std::memory_order_acq_rel));
    maps_[slot].state.store(2, std::memory_order_release);
    readIndex_ = nextIndex(readIndex_);
}

template <typename Done> void SamplePoolImpl::help(Done done) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ++helpers_;
    }
    for (;;) {
        std::lock_guard<std::mutex> working(work_);
        if (done() || !step()) break;
    }
    {
        std::lock_guard<std::mutex> guard(lock_);
        --helpers_;
    }
    wake_.notify_all(); // the loader takes over what is left
    freeRetiredIfUnread();
}

int SamplePoolImpl::finishMap(SampleMapHandle handle) {
    help([&] { return mapState(handle) != 1; });
    return mapState(handle);
}

void SamplePoolImpl::finishPendingWork() {
    help([] { return false; });
}

void SamplePoolImpl::run() {
    // Loading is background work: it must not take the processor from an audio thread. A thread that
    // waits for a map carries the work out itself.
    os::lowerCurrentThreadPriority();
    for (;;) {
        bool working = false;
        {
            std::unique_lock<std::mutex> guard(lock_);
            // Idle until there is work that no other thread carries out. With nothing retired the wait
            // has no end but a post or a helper leaving; a block retired while it was read is looked
            // at again every 100 ms.
            for (;;) {
                if (readIndex_ != writeIndex_ && helpers_ == 0) break;
                if (!retired_.empty() && readers_.load() == 0) break;
                if (retired_.empty())
                    wake_.wait(guard);
                else
                    wake_.wait_for(guard, std::chrono::milliseconds(100));
            }
            // The quit comes last, and only when no load is in hand (a load in hand is the command at the
            // read index).
            if (readIndex_ != writeIndex_ && ring_[readIndex_].command == poolQuit) return;
            working = readIndex_ != writeIndex_ && helpers_ == 0;
        }
        if (working) {
            std::lock_guard<std::mutex> steps(work_);
            step();
        }
        freeRetiredIfUnread();
    }
}

SampleMapReadScope::SampleMapReadScope() : pool_(thePool.load(std::memory_order_acquire)) {
    if (pool_) pool_->readers_.fetch_add(1, std::memory_order_seq_cst);
}

SampleMapReadScope::~SampleMapReadScope() {
    if (pool_) pool_->readers_.fetch_sub(1, std::memory_order_seq_cst);
}

void acquireSamplePool() {
    std::lock_guard<std::mutex> lock(poolMutex);
    if (instanceCount == 0) thePool.store(new SamplePoolImpl(), std::memory_order_release);
    ++instanceCount;
}

void releaseSamplePool() {
    std::lock_guard<std::mutex> lock(poolMutex);
    if (instanceCount <= 0) return;
    if (--instanceCount == 0) delete thePool.exchange(nullptr, std::memory_order_acq_rel);
}

int samplePoolInstanceCount() {
    std::lock_guard<std::mutex> lock(poolMutex);
    return instanceCount;
}

SamplePoolImpl* samplePool() {
    return thePool.load(std::memory_order_acquire);
}

SampleMapHandle requestSampleMap(std::string_view path) {
    SamplePoolImpl* pool = samplePool();
    return pool ? pool->requestMap(path) : 0;
}

void releaseSampleMap(SampleMapHandle handle) {
    if (SamplePoolImpl* pool = samplePool()) pool->releaseMap(handle);
}

const SampleRegionList* getSampleMapRegions(SampleMapHandle handle) {
    const SamplePoolImpl* pool = samplePool();
    return pool ? pool->regions(handle) : nullptr;
}

const SampleData* getPoolSample(SampleHandle handle) {
    const SamplePoolImpl* pool = samplePool();
    return pool ? pool->sample(handle) : nullptr;
}

bool waitForSampleMap(SampleMapHandle handle) {
    SamplePoolImpl* pool = samplePool();
    return pool ? pool->finishMap(handle) == 2 : false;
}

float getSampleMapLoadProgress() {
    return loadProgress.load(std::memory_order_relaxed);
}

void setSampleMapLoadProgress(float progress) {
    loadProgress.store(progress, std::memory_order_relaxed);
}
