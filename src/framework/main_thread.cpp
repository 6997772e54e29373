/*
 * Runs posted tasks one at a time, oldest first, on whichever thread calls run(). post() and
 * stop() may be called from other threads and share the mutex-guarded queue, stop flag and exit
 * code with the loop.
 */
#include "framework/main_thread.h"

#include "common/log.h"
#include "common/task_pool.h"

namespace velkin {

void MainThreadLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
}

int MainThreadLoop::run() {
    owner_ = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
        // Stopping takes priority over queued work, so tasks still queued when stop() is seen
        // never run.
        if (stopping_) return exit_code_;
        auto task = std::move(tasks_.front());
        tasks_.pop_front();
        // The lock is released while a task runs, so the task itself can call post() or stop()
        // without deadlocking.
        lock.unlock();
        try {
            task();
        } catch (...) {
            log_err("main-thread task failed: " + describe_exception(std::current_exception()));
        }
        lock.lock();
    }
}

void MainThreadLoop::stop(int exit_code) {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        exit_code_ = exit_code;
    }
    cv_.notify_all();
}

}  // namespace velkin
