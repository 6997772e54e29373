// The main thread: synchronous commands and every page-bound message run there. The windowed
// host posts through wxWidgets; the headless host and the in-process runner use MainThreadLoop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velkin {

class MainThread {
  public:
    virtual ~MainThread() = default;
    // Queues `task` to run on the main thread; callable from any thread.
    virtual void post(std::function<void()> task) = 0;
    virtual bool is_current() const = 0;
};

// A plain task loop run by the thread that calls run().
class MainThreadLoop final : public MainThread {
  public:
    void post(std::function<void()> task) override;
    bool is_current() const override { return std::this_thread::get_id() == owner_; }
    // Runs tasks until stop(); returns the code given to stop().
    int run();
    void stop(int exit_code = 0);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    int exit_code_ = 0;
    std::thread::id owner_ = std::this_thread::get_id();
};

}  // namespace velkin
