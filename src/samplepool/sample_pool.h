// The process-wide sample pool: the sample maps and samples that the sample player plays, with the
// process's one loader thread.
//
// Every plug-in instance attaches in its constructor and detaches in its destructor; the first creates
// the pool (which starts the loader thread), the last destroys it. Callers on any thread request a map
// by its path below the data folder's "samples" subfolder and get a handle at once; the load is a
// command in a ring that the loader executes in posting order: it parses the map and loads each of its
// samples (upsampled, with their octave levels). Until a map is ready its regions read null.
//
// The work is carried out in steps (a command, or one region of the map in hand with its sample), one
// step at a time, by the loader thread or by a thread that waits for it: a host thread waiting for the
// maps of a program it loads (finishMap) takes the steps itself, at its own priority, while the loader
// (which runs below normal priority) stands aside; it waits for the loader only to end a step already
// begun. So a wait ends when the work is done, however busy the machine is.
//
// Handles: a map handle holds the map slot in its low 8 bits and a random tag above, a sample handle
// the sample slot in its low 9 bits and a random tag above. A handle is valid while it equals its
// slot's handle, so a released or reused slot turns old handles away. 0 is never issued: it means
// "no map" (a full pool answers it) and "no sample".
//
// Threads:
// - Posting (request, release, quit) is serialised by one lock, under which no I/O happens; the ring
//   holds twice the map slots plus one, since a slot has at most one pending load and one pending
//   unload, so it can neither overflow nor lose a command. The loader copies a map's path under the
//   same lock.
// - The steps are serialised by a second lock, taken before the first when both are held; the sample
//   slots and the map in hand belong to its holder.
// - The loader publishes a map's regions through an atomic pointer to a block of their own, then the
//   ready state. An unload (or the reuse of a slot) retires the block; it is freed once no reader can
//   still hold it (no SampleMapReadScope open at some moment after the retirement), else when the pool
//   ends. Samples are never freed before the pool ends.
// - The audio thread's reads are lock-free and constant time and never wait for the loader: they go
//   inside a SampleMapReadScope.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "os/random.h"
#include "os/thread.h"
#include "samplepool/sample_data.h"

using SampleMapHandle = int32_t;
using SampleHandle = int32_t;

// One region of a sample map.
struct SampleRegion {
    SampleHandle sample = 0;
    float rootKey = 60.0f; // key centre minus the tuning in cents / 100
    int32_t lowestKey = 0;
    int32_t highestKey = 127;
    int32_t lowestVelocity = 0;
    int32_t highestVelocity = 127;
    double loopStart = -1.0; // level-0 frames of the sample; negative none
    double loopEnd = -1.0;
};

using SampleRegionList = std::vector<SampleRegion>;

constexpr int sampleMapSlotCount = 256;
constexpr int sampleSlotCount = 512;
// Every slot may have one load and one unload waiting, and the quit command comes last; one entry
// always stays empty to tell a full ring from an empty one.
constexpr int poolCommandRingSize = 2 * sampleMapSlotCount + 2;

enum PoolCommandKind : int32_t { poolLoadMap = 0, poolUnloadMap = 1, poolQuit = 2 };

struct PoolCommand {
    int32_t command = poolQuit;
    int32_t mapSlot = -1;
};

class SamplePoolImpl;

// The view of the ring that the loader hands to the map parser: whether the load in hand should stop
// (a quit is waiting, or an unload of the map being loaded).
class LoadAbortCheck {
public:
    LoadAbortCheck(SamplePoolImpl* pool, int mapSlot) : pool_(pool), mapSlot_(mapSlot) {}
    bool shouldAbort() const;

private:
    SamplePoolImpl* pool_;
    int mapSlot_;
};

struct SampleSlot {
    std::atomic<SampleHandle> handle{-1}; // -1 in a slot never used
    int32_t referenceCount = 1;           // under the step lock
    uint32_t pathCrc = 0;                 // 0 marks a free slot; under the step lock
    SampleData data;
};

// The room for its path that every map slot keeps from the pool's start.
constexpr size_t sampleMapPathRoom = 255;

struct SampleMapSlot {
    std::atomic<SampleMapHandle> handle{-1}; // -1 while free
    int32_t referenceCount = 1;
    std::atomic<int32_t> state{0}; // 0 free, 1 loading, 2 ready
    std::string path;              // relative to "samples", as requested; capacity kept (sampleMapPathRoom)
    uint32_t pathCrc = 0;
    std::atomic<SampleRegionList*> regions{nullptr};
};

class SamplePoolImpl : public os::Spawnable {
public:
    SamplePoolImpl();
    ~SamplePoolImpl() override;
    SamplePoolImpl(const SamplePoolImpl&) = delete;
    SamplePoolImpl& operator=(const SamplePoolImpl&) = delete;

    void run() override;

    // Answers the map's handle at once (the same one for a path already held, in any letter case), or 0
    // when all map slots are in use. Allocates nothing for a path of up to sampleMapPathRoom bytes (the
    // audio thread requests maps at note starts and program changes).
    SampleMapHandle requestMap(std::string_view path);
    void releaseMap(SampleMapHandle handle);
    // The map's regions once it is ready; null otherwise. Inside a SampleMapReadScope.
    const SampleRegionList* regions(SampleMapHandle handle) const;
    const SampleData* sample(SampleHandle handle) const;
    // 0 free (or a stale handle), 1 loading, 2 ready.
    int mapState(SampleMapHandle handle) const;
    // Carries out the pool's work on the calling thread, in posting order, until the map is no longer
    // loading (or the handle went stale); answers its state then (1 only when the pool is ending).
    // Never used by a real-time audio thread.
    int finishMap(SampleMapHandle handle);
    // Carries out every command posted so far on the calling thread, then frees the retired region
    // blocks that nobody reads.
    void finishPendingWork();

    // With the step lock held: loads a sample file once per pool (by the CRC of its full path) and
    // answers its handle. Loop overrides in level-0 frames, negative to keep the file's. A file that
    // cannot be read takes no slot (it is tried again when a map names it again) and answers 0, as does
    // a sample refused because every slot holds a loaded sample (*full is then set, when given). The
    // slot of a loaded sample is never given back while the pool lives.
    SampleHandle loadSample(const std::string& fullPath, int32_t loopStart, int32_t loopEnd,
                            bool* full = nullptr);

    // For tests and the benchmark: retired region blocks not yet freed, and the commands waiting.
    size_t retiredBlockCount();
    int pendingCommandCount();
    // Map slots not free (loading, ready, or released and waiting for their unload).
    int busyMapSlotCount();

    friend class LoadAbortCheck;
    friend class SampleMapReadScope;

private:
    struct MapLoad;

    bool post(int32_t command, int32_t slot); // with lock_ held
    void retire(SampleRegionList* block);     // with lock_ held
    void freeRetiredIfUnread();
    // With work_ held: carries out one step of the work; false when there is none (or only the quit).
    bool step();
    void beginLoad(int32_t slot, const std::string& path);
    void finishLoad();
    // Takes steps on the calling thread until done() answers true or no work is left.
    template <typename Done> void help(Done done);

    SampleSlot samples_[sampleSlotCount];
    std::atomic<int32_t> sampleCount_{0};
    SampleMapSlot maps_[sampleMapSlotCount];
    std::atomic<int32_t> mapCount_{0};

    std::mutex lock_; // posting, slot bookkeeping, paths
    std::condition_variable wake_;
    PoolCommand ring_[poolCommandRingSize];
    // The command at the read index is the one in hand until it is done (a load stays there while its
    // regions are loaded), so the ring is empty exactly when there is no work.
    int32_t readIndex_ = 0;
    int32_t writeIndex_ = 0;
    int helpers_ = 0; // threads carrying out work in the loader's stead; under lock_

    std::mutex work_;               // held while a step is carried out
    std::unique_ptr<MapLoad> load_; // the map being loaded, under work_
    // The random tags of sample handles, under work_: the pool's own sequence, so that a thread that
    // carries out loads (a host's, or an offline render's) draws nothing from its own, and a render's
    // random numbers stay the same whichever thread loaded its samples.
    os::RandSequence sampleTags_;

    std::vector<SampleRegionList*> retired_; // under lock_
    std::atomic<int32_t> readers_{0};

    os::Thread thread_;
};

// Keeps every region block read inside it alive: open one around each use of getSampleMapRegions on
// the audio thread. Lock-free.
class SampleMapReadScope {
public:
    SampleMapReadScope();
    ~SampleMapReadScope();
    SampleMapReadScope(const SampleMapReadScope&) = delete;
    SampleMapReadScope& operator=(const SampleMapReadScope&) = delete;

private:
    SamplePoolImpl* pool_;
};

void acquireSamplePool();
void releaseSamplePool();
// Number of plug-in instances attached right now.
int samplePoolInstanceCount();
// The pool, null while no instance is attached.
SamplePoolImpl* samplePool();

// The pool's interface for the sample player and the editor; each does nothing (answers 0 or null)
// while there is no pool.
SampleMapHandle requestSampleMap(std::string_view path);
void releaseSampleMap(SampleMapHandle handle);
const SampleRegionList* getSampleMapRegions(SampleMapHandle handle);
const SampleData* getPoolSample(SampleHandle handle);
// Carries out the pool's work on the calling thread until the map is no longer loading (never on a
// real-time audio thread); answers whether it is ready.
bool waitForSampleMap(SampleMapHandle handle);
// The parsing progress 0..1 of the map in hand, -1 when none is being parsed.
float getSampleMapLoadProgress();
void setSampleMapLoadProgress(float progress);
