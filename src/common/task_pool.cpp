/*
 * Runs posted tasks on threads created on demand, up to a limit. post queues the task and starts a
 * new worker only when none is waiting, otherwise it wakes one. Workers take tasks in FIFO order
 * under mutex_, run them unlocked and swallow exceptions. The destructor sets stopping_ and joins
 * all workers.
 */
#include "common/task_pool.h"

#include <pthread.h>

namespace velkin {

TaskPool::TaskPool(std::string name, unsigned max_threads)
    : name_(std::move(name)), max_threads_(max_threads ? max_threads : 1) {}

TaskPool::~TaskPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) {
        if (t.joinable()) t.join();
    }
}

void TaskPool::post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    // idle_ counts workers inside cv_.wait; a thread is added only when none of them can take the
    // task.
    if (idle_ == 0 && threads_.size() < max_threads_) {
        threads_.emplace_back([this] { worker(); });
    } else {
        cv_.notify_one();
    }
}

void TaskPool::worker() {
    // Linux allows thread names of at most 15 characters, so longer names are cut before
    // pthread_setname_np.
    std::string thread_name = name_.substr(0, 15);
    pthread_setname_np(pthread_self(), thread_name.c_str());
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        // The wait returns with an empty queue only when stopping_ is set, so tasks queued before
        // destruction are still run before workers exit.
        if (queue_.empty()) return;  // stopping with nothing left
        auto task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        try {
            task();
        } catch (...) {
            // Tasks report their own failures; nothing may take a worker down.
        }
        lock.lock();
    }
}

std::string describe_exception(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return ex.what();
    } catch (const std::string& s) {
        return s;
    } catch (const char* s) {
        return s;
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace velkin
