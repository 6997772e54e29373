// The update facility: pages check for a newer release, download it with progress and install
// it. Commands (as "plugin:updater|<command>"):
//   check                       -> null, or {version, currentVersion, date, body, rid}
//   download {rid, onEvent?}    -> null; the package is downloaded and its signature verified
//   install {rid}               -> null; the verified package is staged for the next start
//   download_and_install {rid, onEvent?}
//
// Checking walks the endpoints in order: 204 ends the check with no update; another answer that
// is not a success, a transport failure or an unreadable manifest moves on to the next; the
// first manifest read ends the search. An update is offered only when the manifest's version is
// higher than the running one.
//
// Download progress goes to the page as {event: "Started", data: {contentLength}}, {event:
// "Progress", data: {chunkLength}} and {event: "Finished"}: as JSON text on the page's channel
// passed in `onEvent`; without one (or once the page closed it) as the event
// "updater-download-progress" to the calling window, with `rid` added.
//
// A package is kept only after its minisign signature verified with the configured key; one
// that fails is deleted. Installing on Linux stages the package (see updater_staging.h) so that
// a running recording is never cut off; nothing downloaded is ever run by this process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>

#include "facilities/facility_base.h"
#include "facilities/semver.h"
#include "facilities/updater_manifest.h"
#include "facilities/updater_settings.h"
#include "facilities/updater_staging.h"

namespace velkin {

inline constexpr const char* kUpdaterProgressEvent = "updater-download-progress";

class UpdaterFacility final : public FacilityBase {
  public:
    UpdaterFacility(std::shared_ptr<FacilityEnvironment> env, UpdaterSettings settings);

  private:
    struct PendingUpdate {
        std::int64_t rid = 0;
        ReleaseManifest manifest;
        PlatformRelease release;
        bool downloading = false;
        std::filesystem::path verified_package;  // set once downloaded and verified
    };

    Result<Json> check(const Json& args, const FacilityCall& call);
    Result<Json> download(const Json& args, const FacilityCall& call);
    Result<Json> install(const Json& args, const FacilityCall& call);
    Result<Json> download_and_install(const Json& args, const FacilityCall& call);

    Result<std::shared_ptr<PendingUpdate>> pending(const Json& args, const FacilityCall& call);
    Status fetch_and_verify(PendingUpdate& update, const Json& args, const FacilityCall& call);
    Status stage(PendingUpdate& update);
    std::string user_agent() const;
    void forget_old_updates();  // with mutex_ held

    UpdaterSettings settings_;
    std::mutex mutex_;
    std::map<std::int64_t, std::shared_ptr<PendingUpdate>> pending_;
    std::int64_t next_rid_ = 1;
    std::uint64_t next_download_ = 1;
    std::mutex stage_mutex_;  // one installation at a time
};

}  // namespace velkin
