// A desktop settings portal on the test's session bus that states a colour scheme, as a desktop
// does for its light or dark preference. It answers on a thread of its own while it lives;
// `with_read_one` false plays an older portal that has only "Read" (its answer wrapped twice).
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

namespace velkin::testing {

// Not copyable: the vtable handlers get `this` as their userdata and the serving thread captures
// `this`, so the object must stay where it was built.
class FakeSettingsPortal {
  public:
    FakeSettingsPortal(std::uint32_t scheme, bool with_read_one) : scheme_(scheme) {
        // On any setup failure serving_ stays false and no thread starts; tests check serving()
        // before relying on answers.
        if (sd_bus_open_user(&bus_) < 0) return;
        const sd_bus_vtable* table = with_read_one ? kTable : kOldTable;
        // The object is registered at the portal's path before the well-known name is claimed, so
        // it is ready by the time the name is visible on the bus.
        if (sd_bus_add_object_vtable(bus_, nullptr, "/org/freedesktop/portal/desktop",
                                     "org.freedesktop.portal.Settings", table, this) < 0 ||
            sd_bus_request_name(bus_, "org.freedesktop.portal.Desktop", 0) < 0)
            return;
        serving_ = true;
        thread_ = std::thread([this] {
            // sd_bus_process returning more than zero means more messages may be pending, so it
            // loops without waiting; otherwise it waits at most 50 ms, so stop_ is seen within
            // that time.
            while (!stop_) {
                if (sd_bus_process(bus_, nullptr) > 0) continue;
                sd_bus_wait(bus_, 50'000);
            }
        });
    }
    ~FakeSettingsPortal() {
        // stop_ is set before the join so the loop ends after its current wait; only then is the
        // bus closed under it.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        sd_bus_flush_close_unref(bus_);
    }
    FakeSettingsPortal(const FakeSettingsPortal&) = delete;
    FakeSettingsPortal& operator=(const FakeSettingsPortal&) = delete;

    bool serving() const { return serving_; }

  private:
    // Reads the namespace and key arguments; only the appearance namespace's color-scheme key
    // counts as a match.
    static bool asks_colour_scheme(sd_bus_message* m) {
        const char* ns = nullptr;
        const char* key = nullptr;
        return sd_bus_message_read(m, "ss", &ns, &key) >= 0 &&
               std::strcmp(ns, "org.freedesktop.appearance") == 0 &&
               std::strcmp(key, "color-scheme") == 0;
    }
    // Any other setting gets the portal's NotFound error instead of a value.
    static int not_found(sd_bus_message* m) {
        return sd_bus_reply_method_errorf(m, "org.freedesktop.portal.Error.NotFound",
                                          "no such setting");
    }
    static int read_one(sd_bus_message* m, void* self, sd_bus_error*) {
        if (!asks_colour_scheme(m)) return not_found(m);
        // ReadOne answers with one variant holding the uint32 scheme.
        return sd_bus_reply_method_return(m, "v", "u",
                                          static_cast<FakeSettingsPortal*>(self)->scheme_);
    }
    static int read(sd_bus_message* m, void* self, sd_bus_error*) {
        if (!asks_colour_scheme(m)) return not_found(m);
        // Read answers with a variant holding another variant that holds the uint32: the double
        // wrapping an older portal uses.
        return sd_bus_reply_method_return(m, "v", "v", "u",
                                          static_cast<FakeSettingsPortal*>(self)->scheme_);
    }
    static constexpr sd_bus_vtable kTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("ReadOne", "ss", "v", read_one, 0),
        SD_BUS_METHOD("Read", "ss", "v", read, 0),
        SD_BUS_VTABLE_END,
    };
    static constexpr sd_bus_vtable kOldTable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Read", "ss", "v", read, 0),
        SD_BUS_VTABLE_END,
    };

    // The scheme number given to the constructor; the window test passes 1 and expects the theme
    // "dark".
    std::uint32_t scheme_;
    sd_bus* bus_ = nullptr;
    bool serving_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace velkin::testing
