// Sleep, wake and shutdown notices from systemd-logind.
//
// logind announces a suspend with PrepareForSleep(true) and waits (up to its InhibitDelayMaxSec)
// for every "delay" inhibitor to be released; the wake-up comes as PrepareForSleep(false). We
// hold a delay lock while idle, hand the notice to the callback, and only then drop the lock;
// after wake-up the lock is taken again for the next sleep. PrepareForShutdown(true) announces a
// power-off, reboot or log-out of the seat.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/power_notices.h"

namespace velkin::platform {
namespace {

// The bus name, object path and interface of logind's manager, used by both signal matches and the
// Inhibit call.
constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";

class LogindPowerNotices final : public PowerNoticeSource {
  public:
    LogindPowerNotices(sd_bus* bus, std::function<void(PowerNotice)> on_notice)
        : bus_(bus), on_notice_(std::move(on_notice)), wake_fd_(eventfd(0, EFD_CLOEXEC)) {}

    // The eventfd write wakes the thread's poll so it sees stopping_, and the thread must be
    // joined before the lock, slots and bus it uses are released.
    ~LogindPowerNotices() override {
        stopping_ = true;
        std::uint64_t one = 1;
        if (wake_fd_ >= 0) (void)!write(wake_fd_, &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        release_delay_lock();
        sd_bus_slot_unref(sleep_slot_);
        sd_bus_slot_unref(shutdown_slot_);
        sd_bus_flush_close_unref(bus_);
        if (wake_fd_ >= 0) close(wake_fd_);
    }

    // Both matches exist before the lock is taken and the thread starts, so the first sleep is
    // covered; on an error no thread starts and the destructor frees any slot made.
    Status start() {
        int r = sd_bus_match_signal(bus_, &sleep_slot_, kService, kPath, kManager,
                                    "PrepareForSleep", &LogindPowerNotices::on_sleep, this);
        if (r < 0)
            return Error{std::string("subscribing to PrepareForSleep failed: ") + strerror(-r)};
        r = sd_bus_match_signal(bus_, &shutdown_slot_, kService, kPath, kManager,
                                "PrepareForShutdown", &LogindPowerNotices::on_shutdown, this);
        if (r < 0)
            return Error{std::string("subscribing to PrepareForShutdown failed: ") + strerror(-r)};
        take_delay_lock();
        thread_ = std::thread([this] { run(); });
        return {};
    }

  private:
    void run() {
        while (!stopping_) {
            int r;
            // Drains everything queued; the signal callbacks run here, on this thread.
            while ((r = sd_bus_process(bus_, nullptr)) > 0) {
            }
            if (r < 0) return;  // the bus went away; no more notices
            pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                             {wake_fd_, POLLIN, 0}};
            std::uint64_t usec = 0;
            int timeout = -1;
            // With a bus timeout pending, poll wakes every 100 ms so sd_bus_process can handle it;
            // otherwise it waits for bus traffic or the eventfd.
            if (sd_bus_get_timeout(bus_, &usec) >= 0 && usec != UINT64_MAX) timeout = 100;
            poll(fds, 2, timeout);
        }
    }

    void take_delay_lock() {
        // At most one lock is held; taking it again while held does nothing.
        if (delay_fd_ >= 0) return;
        sd_bus_message* reply = nullptr;
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // Asks logind for a delay inhibitor on sleep; if this fails no lock is held and nothing
        // here delays a suspend.
        if (sd_bus_call_method(bus_, kService, kPath, kManager, "Inhibit", &error, &reply, "ssss",
                               "sleep", "Velkin", "Saving the recording before sleep",
                               "delay") >= 0) {
            int fd = -1;
            // The descriptor read from the reply belongs to the message freed by the unref below,
            // so a close-on-exec duplicate numbered 3 or above is kept.
            if (sd_bus_message_read(reply, "h", &fd) >= 0)
                delay_fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        }
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
    }

    void release_delay_lock() {
        // Closing the descriptor releases the inhibitor; resetting to -1 makes a repeated release
        // do nothing.
        if (delay_fd_ >= 0) close(delay_fd_);
        delay_fd_ = -1;
    }

    static int on_sleep(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<LogindPowerNotices*>(userdata);
        int going_to_sleep = 0;
        if (sd_bus_message_read(m, "b", &going_to_sleep) < 0) return 0;
        // The notice is handled before the lock goes, so logind's wait covers the callback's work.
        if (going_to_sleep) {
            self->on_notice_(PowerNotice::Suspend);
            self->release_delay_lock();
        } else {
            self->on_notice_(PowerNotice::Resume);
            self->take_delay_lock();
        }
        return 0;
    }

    static int on_shutdown(sd_bus_message* m, void* userdata, sd_bus_error*) {
        auto* self = static_cast<LogindPowerNotices*>(userdata);
        int shutting_down = 0;
        if (sd_bus_message_read(m, "b", &shutting_down) < 0) return 0;
        // PrepareForShutdown(false) gives no notice, and no inhibitor is held for shutdown.
        if (shutting_down) self->on_notice_(PowerNotice::Shutdown);
        return 0;
    }

    sd_bus* bus_;
    std::function<void(PowerNotice)> on_notice_;
    int wake_fd_;
    int delay_fd_ = -1;
    sd_bus_slot* sleep_slot_ = nullptr;
    sd_bus_slot* shutdown_slot_ = nullptr;
    // Set by the destructor's thread and read by the loop thread, hence atomic.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<PowerNoticeSource>> listen_for_logind_power_notices(
    std::function<void(PowerNotice)> on_notice) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) return Error{std::string("cannot reach the system bus: ") + strerror(-r)};
    // The object owns the bus from here and closes it in its destructor, also when start fails and
    // the object is dropped on return.
    auto source = std::make_unique<LogindPowerNotices>(bus, std::move(on_notice));
    if (auto st = source->start(); !st) return std::move(st).take_error();
    return std::unique_ptr<PowerNoticeSource>(std::move(source));
}

}  // namespace velkin::platform
