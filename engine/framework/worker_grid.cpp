#include "engine/framework/worker_grid.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <vector>

#include "platform/log/assert_log.h"
#include "platform/threads/crash_guard.h"
#include "platform/threads/denormals.h"
#include "platform/threads/spin_wait.h"

namespace brevant {

namespace {

constexpr char kGridThreadName[] = "ProcessingChain Thread";

constexpr int32_t kIdle = 0;
constexpr int32_t kPosted = 1;
constexpr int32_t kTaken = 2;

struct Cell {
    int row = 0;
    int column = 0;
    Thread thread;
    AutoResetEvent start;
    AutoResetEvent done;
    std::atomic<int32_t> code{0};
    // The handed job: kPosted until the cell or the caller takes it.
    std::atomic<int32_t> ticket{0};
    // Raised before start and done are set, lowered by the side that waits.
    std::atomic<bool> startPending{false};
    std::atomic<bool> donePending{false};
    std::atomic<bool> crashed{false};
    std::atomic<bool> created{false};
    std::atomic<int64_t> placement{AffinitySetting{}.packed()};
    CrashHistory crashes;
};

}  // namespace

struct WorkerGrid::State {
    GridJobs* jobs = nullptr;
    int rows = 0;
    int columns = kGridColumns;
    std::unique_ptr<Cell[]> cells;
    std::unique_ptr<LocationSlot[]> locations;
    std::unique_ptr<std::atomic<bool>[]> started;
    std::unique_ptr<std::atomic<int64_t>[]> scheduling;  // per row: what its worker asked for
    std::atomic<bool> stop{false};
    std::atomic<bool> stealing{false};
    std::atomic<int64_t> stolen{0};

    Cell& cell(int row, int column) { return cells[static_cast<size_t>(row) * kGridColumns + column]; }

    void chain_worker_thread_entry(Cell& c);
    void createThread(Cell& c);
};

void WorkerGrid::State::chain_worker_thread_entry(Cell& c) {
    LocationSlot& location = locations[c.row];
    enable_flush_to_zero();
    bind_thread_location(&location);
    location.store(kGridThreadName, std::memory_order_relaxed);
    PlacementSite placement;  // this thread's own
    apply_thread_affinity(placement, c.placement.load(std::memory_order_relaxed));
    int64_t schedulingApplied = ThreadScheduling{}.packed();
    GapHistory gaps;
    for (;;) {
        const auto idleFrom = std::chrono::steady_clock::now();
        spinBriefly(
            [&] {
                return c.startPending.load(std::memory_order_acquire) || stop.load(std::memory_order_relaxed);
            },
            gaps.spinBound(), [] { return false; });
        c.start.wait();
        c.startPending.store(false, std::memory_order_relaxed);
        if (stop.load(std::memory_order_acquire)) break;
        gaps.add(std::chrono::steady_clock::now() - idleFrom);
        // A job the caller took over while this cell slept is not run again.
        int32_t posted = kPosted;
        if (!c.ticket.compare_exchange_strong(posted, kTaken, std::memory_order_acq_rel)) continue;
        apply_thread_affinity(placement, c.placement.load(std::memory_order_relaxed));
        // The row's worker waits for this job: the cell runs at its priority.
        if (const int64_t wanted = scheduling[c.row].load(std::memory_order_relaxed);
            wanted != schedulingApplied) {
            schedulingApplied = wanted;
            set_current_thread_scheduling(ThreadScheduling::from_packed(wanted));
        }
        const int32_t code = c.code.load(std::memory_order_relaxed);
        // A throw ends the job, not the thread.  Everything is recorded
        // before done releases the waiting stage, so the stage's next block
        // finds the column ready to be taken back.
        if (!run_guarded(location, [&] { jobs->runGridJob(code, c.row, c.column); })) {
            report_thread_crash(c.crashes);
            c.crashed.store(true, std::memory_order_release);
        }
        c.ticket.store(kIdle, std::memory_order_relaxed);
        if (stop.load(std::memory_order_acquire)) break;
        c.donePending.store(true, std::memory_order_release);
        c.done.set();
    }
    c.donePending.store(true, std::memory_order_release);
    c.done.set();
    bind_thread_location(nullptr);
}

void WorkerGrid::State::createThread(Cell& c) {
    c.code.store(0, std::memory_order_relaxed);
    c.crashed.store(false, std::memory_order_relaxed);
    c.start.reset();
    c.done.reset();
    c.startPending.store(false, std::memory_order_relaxed);
    c.donePending.store(false, std::memory_order_relaxed);
    c.thread = Thread();  // the old thread has ended (or is leaving): joined or let go
    const bool ok = c.thread.start(
        kGridThreadName, [this, &c] { chain_worker_thread_entry(c); }, ThreadPriority::Normal,
        kEngineStackBytes);
    assertLog(ok, "WorkerGrid: grid thread not created");
    c.created.store(ok, std::memory_order_release);
}

WorkerGrid::WorkerGrid(int rows, GridJobs& jobs, int columns) : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.jobs = &jobs;
    s.rows = std::max(rows, 1);
    s.columns = std::clamp(columns, 1, kGridColumns);
    s.cells = std::make_unique<Cell[]>(static_cast<size_t>(s.rows) * kGridColumns);
    s.locations = std::make_unique<LocationSlot[]>(s.rows);
    s.started = std::make_unique<std::atomic<bool>[]>(s.rows);
    s.scheduling = std::make_unique<std::atomic<int64_t>[]>(s.rows);
    for (int r = 0; r < s.rows; ++r) {
        s.locations[r].store(kGridThreadName, std::memory_order_relaxed);
        s.started[r].store(false, std::memory_order_relaxed);
        s.scheduling[r].store(ThreadScheduling{}.packed(), std::memory_order_relaxed);
        for (int c = 0; c < kGridColumns; ++c) {
            s.cell(r, c).row = r;
            s.cell(r, c).column = c;
        }
    }
}

WorkerGrid::~WorkerGrid() {
    stop();
    if (leakState_) (void)state_.release();
}

int WorkerGrid::rows() const {
    return state_ ? state_->rows : 0;
}

int WorkerGrid::columns() const {
    return state_ ? state_->columns : 0;
}

void WorkerGrid::setPlacement(int row, int column, int64_t packedSetting) {
    if (!state_ || row < 0 || row >= state_->rows || column < 1 || column >= kGridColumns) return;
    state_->cell(row, column).placement.store(packedSetting);
}

void WorkerGrid::startRow(int row) {
    if (!state_ || row < 0 || row >= state_->rows || state_->stop.load()) return;
    State& s = *state_;
    for (int c = 1; c < s.columns; ++c) {
        if (!s.cell(row, c).created.load(std::memory_order_acquire)) s.createThread(s.cell(row, c));
    }
    s.started[row].store(true, std::memory_order_release);
}

bool WorkerGrid::rowStarted(int row) const {
    return state_ && row >= 0 && row < state_->rows && state_->started[row].load(std::memory_order_acquire);
}

void WorkerGrid::restartCrashedColumns(int row, int channels) {
    if (!state_ || row < 0 || row >= state_->rows || state_->stop.load()) return;
    State& s = *state_;
    const int last = std::clamp(channels, 1, kGridColumns);
    bool restarted = false;
    for (int c = 1; c < last; ++c) {
        Cell& cell = s.cell(row, c);
        if (!cell.crashed.load(std::memory_order_acquire)) continue;
        // The cell's thread went back to its wait after the crash: it only
        // has to be handed jobs again.
        cell.crashed.store(false, std::memory_order_relaxed);
        restarted = true;
    }
    // No job of the row runs between blocks: the row's location text starts
    // over as a new thread's would.
    if (restarted) s.locations[row].store(kGridThreadName, std::memory_order_relaxed);
}

void WorkerGrid::dispatch(int row, int code, int columns, bool multicore, uint8_t& toggle) {
    if (!state_ || row < 0 || row >= state_->rows) return;
    State& s = *state_;
    const int n = std::clamp(columns, 1, kGridColumns);
    if (!multicore) {
        const bool descending = toggle != 0;
        toggle = descending ? 0 : 1;
        for (int j = 0; j < n; ++j) s.jobs->runGridJob(code, row, descending ? n - 1 - j : j);
        return;
    }
    bool handed[kGridColumns] = {};
    bool inline_[kGridColumns] = {};
    s.scheduling[row].store(requested_thread_scheduling().packed(), std::memory_order_relaxed);
    for (int c = 1; c < n; ++c) {
        Cell& cell = s.cell(row, c);
        if (!cell.created.load(std::memory_order_acquire) || s.stop.load(std::memory_order_acquire)) {
            inline_[c] = true;
        } else if (!cell.crashed.load(std::memory_order_acquire)) {
            cell.code.store(code, std::memory_order_relaxed);
            cell.ticket.store(kPosted, std::memory_order_release);
            cell.startPending.store(true, std::memory_order_release);
            cell.start.set();
            handed[c] = true;
        }
    }
    // A throw on the caller's columns waits for the handed cells like a
    // normal end, so no cell still runs this job when the next one is posted.
    std::exception_ptr thrown;
    try {
        s.jobs->runGridJob(code, row, 0);
        for (int c = 1; c < n; ++c) {
            if (inline_[c]) s.jobs->runGridJob(code, row, c);
        }
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        thrown = std::current_exception();
    }
    // A cell that has not woken for its job by now is not waited for: the
    // caller runs the job itself, guarded as the cell would.
    if (s.stealing.load(std::memory_order_relaxed)) {
        for (int c = 1; c < n; ++c) {
            if (!handed[c]) continue;
            Cell& cell = s.cell(row, c);
            int32_t posted = kPosted;
            if (!cell.ticket.compare_exchange_strong(posted, kIdle, std::memory_order_acq_rel)) continue;
            handed[c] = false;
            s.stolen.fetch_add(1, std::memory_order_relaxed);
            if (!run_guarded(s.locations[row], [&] { s.jobs->runGridJob(code, row, c); })) {
                report_thread_crash(cell.crashes);
                cell.crashed.store(true, std::memory_order_release);
            }
        }
    }
    // Every handed cell sets done: after its job, after a crash and when it
    // leaves at a stop.
    for (int c = 1; c < n; ++c) {
        if (!handed[c]) continue;
        Cell& cell = s.cell(row, c);
        spinBriefly([&] { return cell.donePending.load(std::memory_order_acquire); }, kHandOverSpin,
                    [&] { return cell.ticket.load(std::memory_order_relaxed) == kTaken; });
        cell.done.wait();
        cell.donePending.store(false, std::memory_order_relaxed);
    }
    if (thrown) std::rethrow_exception(thrown);
}

void WorkerGrid::requestStop() {
    if (!state_) return;
    State& s = *state_;
    s.stop.store(true, std::memory_order_release);
    for (int i = 0; i < s.rows * kGridColumns; ++i) s.cells[i].start.set();
}

void WorkerGrid::stop() {
    if (!state_) return;
    requestStop();
    State& s = *state_;
    bool allJoined = true;
    for (int i = 0; i < s.rows * kGridColumns; ++i) {
        Thread& t = s.cells[i].thread;
        if (t.joinable() && !join_engine_thread(t, kGridTeardownMs)) allJoined = false;
    }
    if (!allJoined) {
        // A thread still runs a job on this state: leave it alive.
        for (int i = 0; i < s.rows * kGridColumns; ++i) s.cells[i].thread.detach();
        leakState_ = true;
    }
}

void WorkerGrid::setStealing(bool on) {
    if (state_) state_->stealing.store(on, std::memory_order_relaxed);
}

int64_t WorkerGrid::stolenJobs() const {
    return state_ ? state_->stolen.load(std::memory_order_relaxed) : 0;
}

bool WorkerGrid::cellCrashed(int row, int column) const {
    if (!state_ || row < 0 || row >= state_->rows || column < 0 || column >= kGridColumns) return false;
    return state_->cell(row, column).crashed.load(std::memory_order_acquire);
}

int WorkerGrid::crashCount(int row, int column) const {
    if (!state_ || row < 0 || row >= state_->rows || column < 0 || column >= kGridColumns) return 0;
    return state_->cell(row, column).crashes.count();
}

const LocationSlot& WorkerGrid::location(int row) const {
    return state_->locations[std::clamp(row, 0, state_->rows - 1)];
}

}  // namespace brevant
