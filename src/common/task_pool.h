// Worker pools: the asynchronous pool that runs command tasks and the blocking pool for work that
// waits on devices, disks or processes.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"

namespace velkin {

class TaskPool {
public:
    // `max_threads` bounds the threads; idle threads are kept for reuse.
    TaskPool(std::string name, unsigned max_threads);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void post(std::function<void()> task);

private:
    void worker();

    std::string name_;
    unsigned max_threads_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    unsigned idle_ = 0;
    bool stopping_ = false;
};

// Text of an exception caught at a task boundary.
std::string describe_exception(std::exception_ptr e);

// Runs `fn` on `pool` and waits for it. An exception inside becomes "<task> panicked: <cause>".
template <class T, class F>
Result<T> run_blocking(TaskPool& pool, const std::string& task_name, F&& fn) {
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    pool.post([promise, task_name, fn = std::forward<F>(fn)]() mutable {
        try {
            promise->set_value(fn());
        } catch (...) {
            promise->set_value(
                Error{task_name + " panicked: " + describe_exception(std::current_exception())});
        }
    });
    return future.get();
}

}  // namespace velkin
