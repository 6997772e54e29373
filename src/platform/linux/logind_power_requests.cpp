// Power requests as systemd-logind inhibitor locks.
//
// A request is an object of ours holding up to two inhibitor file descriptors: a "sleep:idle"
// block lock for the system-required type and a "shutdown" delay lock for the
// execution-required type. logind drops a lock when its descriptor is closed, so clearing a type
// closes its descriptor. Each call opens the bus anew: calls are rare (start and stop of a
// recording) and a fresh connection survives a restarted bus daemon.
#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/power_requests.h"

namespace velkin::platform {
namespace {

std::string describe(int r, const sd_bus_error* error) {
    std::string text = (error && error->message) ? error->message : std::strerror(-r);
    return text + " (os error " + std::to_string(-r) + ")";
}

Result<int> take_inhibitor(const char* what, const char* mode, const std::string& why) {
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) return Error{describe(r, nullptr)};
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "Inhibit", &error, &reply, "ssss",
                           what, "Velkin", why.c_str(), mode);
    Result<int> out = Error{""};
    if (r < 0) {
        out = Error{describe(r, &error)};
    } else {
        int fd = -1;
        r = sd_bus_message_read(reply, "h", &fd);
        if (r < 0) {
            out = Error{describe(r, nullptr)};
        } else {
            int own = fcntl(fd, F_DUPFD_CLOEXEC, 3);
            if (own < 0)
                out = Error{describe(-errno, nullptr)};
            else
                out = own;
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    sd_bus_flush_close_unref(bus);
    return out;
}

class LogindPowerRequests final : public PowerRequestApi {
  public:
    ~LogindPowerRequests() override {
        for (auto& [_, request] : requests_) {
            for (int fd : request.fds)
                if (fd >= 0) close(fd);
        }
    }

    Result<std::uint64_t> create_request(const std::string& reason) override {
        std::lock_guard lock(mutex_);
        std::uint64_t handle = next_++;
        requests_[handle] = Request{reason, {-1, -1}};
        return handle;
    }

    Status set_request(std::uint64_t handle, PowerRequestType type) override {
        std::lock_guard lock(mutex_);
        auto it = requests_.find(handle);
        if (it == requests_.end()) return Error{"The handle is invalid. (os error 6)"};
        int& fd = it->second.fds[index(type)];
        if (fd >= 0) return {};
        auto taken = type == PowerRequestType::SystemRequired
                         ? take_inhibitor("sleep:idle", "block", it->second.reason)
                         : take_inhibitor("shutdown", "delay", it->second.reason);
        if (!taken) return std::move(taken).take_error();
        fd = *taken;
        return {};
    }

    Status clear_request(std::uint64_t handle, PowerRequestType type) override {
        std::lock_guard lock(mutex_);
        auto it = requests_.find(handle);
        if (it == requests_.end()) return Error{"The handle is invalid. (os error 6)"};
        int& fd = it->second.fds[index(type)];
        if (fd >= 0) close(fd);
        fd = -1;
        return {};
    }

    Status close_request(std::uint64_t handle) override {
        std::lock_guard lock(mutex_);
        auto it = requests_.find(handle);
        if (it == requests_.end()) return Error{"The handle is invalid. (os error 6)"};
        for (int fd : it->second.fds)
            if (fd >= 0) close(fd);
        requests_.erase(it);
        return {};
    }

  private:
    struct Request {
        std::string reason;
        int fds[2];
    };
    static int index(PowerRequestType t) { return t == PowerRequestType::SystemRequired ? 0 : 1; }

    std::mutex mutex_;
    std::map<std::uint64_t, Request> requests_;
    std::uint64_t next_ = 1;
};

}  // namespace

std::unique_ptr<PowerRequestApi> make_logind_power_requests() {
    return std::make_unique<LogindPowerRequests>();
}

}  // namespace velkin::platform
